#include "app/perf_log.h"
