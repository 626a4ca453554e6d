#include "board_screen/board_screen.h"
