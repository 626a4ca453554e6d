/*
 * Prints the failed condition and its place to stderr, then aborts, which libFuzzer reports as a
 * crash.
 */
#include "fuzz_target.h"

#include <cstdio>
#include <cstdlib>

namespace velnor::fuzz {

void checkFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    std::abort();
}

}  // namespace velnor::fuzz
