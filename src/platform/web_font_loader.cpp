#include "platform/web_font_loader.h"
