#include "board_screen/recordings_controller.h"
