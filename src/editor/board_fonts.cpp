#include "editor/board_fonts.h"
