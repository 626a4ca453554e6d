/*
 * Builds exact fractions for tests from two plain integers.
 */
#pragma once

#include "math/fraction.h"

namespace velnor::test {

inline Fraction frac(long numerator, long denominator) {
    return Fraction(mpz_class(numerator), mpz_class(denominator));
}

}  // namespace velnor::test
