#include "board_screen/panel_geometry.h"
