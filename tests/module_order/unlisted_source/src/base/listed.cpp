#include "base/listed.h"

int listed() {
    return 1;
}
