#include "store/panel_layout_store.h"
