#include "board_screen/floating_panel.h"
