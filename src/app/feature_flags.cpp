#include "app/feature_flags.h"
