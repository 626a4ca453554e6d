#pragma once

#include "math/math_expr.h"

#include <QString>

#include <cstdint>

namespace velnor {

// m · 2^e with 0.5 ≤ |m| < 1, or m exactly 0, or m NaN or ±∞ (then e is 0). The exponent
// reaches far past the doubles' range, so the sign and size of sin(x)·e^{-x^2} at x = -100
// (about 10^{-4343}) are still known where a double has long underflowed to 0. Exponents
// past ±2^62 stick at that bound: the sign stays right, the size does not.
struct ScaledValue {
    double m = 0;
    std::int64_t e = 0;

    static ScaledValue of(double v);
    double toDouble() const;
    bool isZero() const { return m == 0; }
    bool isFinite() const;
    int sign() const { return m > 0 ? 1 : m < 0 ? -1 : 0; }
};

ScaledValue operator-(const ScaledValue& a, const ScaledValue& b);

// The value of the tree with the variable set to x, as evaluateAt computes it (the same
// rules for undefined values), but with the exponent range of ScaledValue.
ScaledValue evaluateScaledAt(const MathExpr& expr, const QString& variable, double x);

}  // namespace velnor
