/*
 * Evaluates an expression tree with each number held as a mantissa and a separate 64-bit binary
 * exponent, so a result that would underflow a double keeps its sign and size. evaluateTree and
 * evaluateFunction call each other down the tree; operators are handed to arithmetic helpers,
 * whose results go back into standard form through normalised. Where a double is precise enough
 * the work is done in doubles, and the scaled form takes over for extreme values. Nothing is
 * stored between calls.
 */
#include "math/scaled_value.h"

#include "math/latex_parser.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace velnor {

namespace {

constexpr std::int64_t kExponentBound = std::int64_t(1) << 62;
constexpr double kLn2 = 0.6931471805599453;
// Below this a function's argument is treated as the first term of its series: sin(y) = y
// to far better than the doubles' precision.
constexpr double kSeriesLimit = 1e-150;

// Moves the binary exponent of m into e: m = 6, e = 0 becomes 0.75 · 2^3. Zero, NaN and infinities
// return early with exponent 0, since frexp has no meaningful exponent for the last two.
ScaledValue normalised(double m, std::int64_t e) {
    if (m == 0 || !std::isfinite(m)) {
        return {m, 0};
    }
    int k = 0;
    m = std::frexp(m, &k);
    e += k;
    // The two ends differ: too large an exponent becomes an infinity, too small a one sticks at
    // the bound with the mantissa kept, so a tiny value never turns into 0 and its sign survives.
    if (e > kExponentBound) {
        return {m > 0 ? HUGE_VAL : -HUGE_VAL, 0};
    }
    return {m, std::max(e, -kExponentBound)};
}

// 2^t for any t, +∞ past the bound.
ScaledValue powerOfTwo(double t) {
    if (std::isnan(t)) {
        return {NAN, 0};
    }
    if (t > double(kExponentBound)) {
        return {HUGE_VAL, 0};
    }
    // The smallest positive magnitude, not 0, so callers can still read a sign.
    if (t < -double(kExponentBound)) {
        return {0.5, -kExponentBound};
    }
    // Only the fraction goes through exp2, so it cannot overflow: t = -2000.5 gives k = -2001 and
    // exp2(0.5) ≈ 1.414, stored as 0.707 · 2^-2000.
    const double k = std::floor(t);
    return normalised(std::exp2(t - k), std::int64_t(k));
}

// ln |a| as a double, for a nonzero finite a.
double logMagnitude(const ScaledValue& a) {
    return std::log(std::fabs(a.m)) + double(a.e) * kLn2;
}

// False for 0 and for subnormals, which have lost digits. power and exponential use it to decide
// whether a plain double result can be kept.
bool isNormalDouble(double v) {
    return std::isfinite(v) && std::fabs(v) >= DBL_MIN;
}

ScaledValue add(const ScaledValue& a, const ScaledValue& b) {
    if (a.m == 0) {
        return b;
    }
    if (b.m == 0) {
        return a;
    }
    // The mantissas alone give the usual results here: ∞ + 1 stays ∞, and ∞ - ∞ is NaN.
    if (!a.isFinite() || !b.isFinite()) {
        return {a.m + b.m, 0};
    }
    // With exponents more than 64 apart the smaller operand lies below the last of the larger
    // one's 53 bits, so the larger is the sum. This also keeps the shift small enough for ldexp's
    // int.
    const std::int64_t d = a.e - b.e;
    if (d > 64) {
        return a;
    }
    if (d < -64) {
        return b;
    }
    // Shifts the operand with the lower exponent to the higher one: 0.5 · 2^3 + 0.5 · 2^1 becomes
    // (0.5 + 0.125) · 2^3 = 5.
    return d >= 0 ? normalised(a.m + std::ldexp(b.m, int(-d)), a.e)
                  : normalised(std::ldexp(a.m, int(d)) + b.m, b.e);
}

ScaledValue negated(const ScaledValue& a) {
    return {-a.m, a.e};
}

ScaledValue multiply(const ScaledValue& a, const ScaledValue& b) {
    if (!a.isFinite() || !b.isFinite() || a.m == 0 || b.m == 0) {
        return {a.toDouble() * b.toDouble(), 0};
    }
    // The product of two mantissas can fall to 0.25, so it has to be normalised again.
    return normalised(a.m * b.m, a.e + b.e);
}

ScaledValue divide(const ScaledValue& a, const ScaledValue& b) {
    if (!a.isFinite() || !b.isFinite() || a.m == 0 || b.m == 0) {
        return ScaledValue::of(a.toDouble() / b.toDouble());
    }
    return normalised(a.m / b.m, a.e - b.e);
}

// Keeps std::pow's result while base and result are both normal doubles, as the logarithm route
// loses some digits. Otherwise it computes 2^(r · log2|a|): for 1e-200 squared std::pow gives 0,
// while the exponent -1328.77 gives 0.586 · 2^-1328.
ScaledValue power(const ScaledValue& a, double r) {
    const double ad = a.toDouble();
    const double direct = std::pow(ad, r);
    if ((isNormalDouble(ad) && isNormalDouble(direct)) || !a.isFinite() || a.m == 0 ||
        std::isnan(r) || !std::isfinite(r)) {
        return ScaledValue::of(direct);
    }
    const bool integer = r == std::round(r);
    if (a.m < 0 && !integer) {
        return {NAN, 0};
    }
    // The logarithm drops the sign, so it is put back for odd exponents. fmod gives -1 for r = -3,
    // hence the test against 0 and not 1.
    const bool odd = integer && std::fmod(r, 2.0) != 0;
    const ScaledValue magnitude = powerOfTwo(r * logMagnitude(a) / kLn2);
    return a.m < 0 && odd ? negated(magnitude) : magnitude;
}

// Falls back to a power of two when the double underflows: e^{-10000} becomes 2^-14426.95. A
// positive argument keeps the double's result, infinity included.
ScaledValue exponential(const ScaledValue& a) {
    const double d = a.toDouble();
    const double direct = std::exp(d);
    if (isNormalDouble(direct) || std::isnan(d) || d > 0) {
        return ScaledValue::of(direct);
    }
    // d = -∞ stands for a negative number past the doubles' range: e^{d} is tiny, not 0.
    return powerOfTwo(std::isinf(d) ? -HUGE_VAL : d / kLn2);
}

// Tests m and not the double for zero, so a value that underflows to 0 as a double still counts as
// tiny.
bool isTiny(const ScaledValue& a) {
    return a.m != 0 && a.isFinite() && std::fabs(a.toDouble()) < kSeriesLimit;
}

ScaledValue evaluateTree(const MathExpr& expr, const QString& variable, double x);

ScaledValue evaluateFunction(const FunctionNode& f, const QString& variable, double x) {
    const ScaledValue a = evaluateTree(*f.argument, variable, x);
    const double d = a.toDouble();
    switch (f.function) {
        case FunctionKind::Sqrt: {
            if (!f.index) {
                if (a.m < 0 || std::isnan(a.m)) {
                    return {NAN, 0};
                }
                if (!a.isFinite() || a.m == 0) {
                    return {std::sqrt(a.m), 0};
                }
                // The exponent must be even to be halved exactly, so an odd one lends a factor 2
                // to the mantissa: 0.5 · 2^3 gives sqrt(1) · 2^1 = 2. It works for negative
                // exponents too, as -3 becomes -4.
                const bool odd = (a.e % 2) != 0;
                return normalised(std::sqrt(odd ? a.m * 2 : a.m), (odd ? a.e - 1 : a.e) / 2);
            }
            const double n = evaluateTree(*f.index, variable, x).toDouble();
            // 1/n is not an integer, so power would return NaN for a negative base. An odd root is
            // taken of the magnitude and negated: the cube root of -8 is -2.
            if (a.m < 0 && n == std::round(n) && std::fmod(n, 2.0) != 0) {
                return negated(power(negated(a), 1 / n));
            }
            return power(a, 1 / n);
        }
        case FunctionKind::Sin:
        case FunctionKind::Tan:
        case FunctionKind::Asin:
        case FunctionKind::Atan:
        case FunctionKind::Sinh:
        case FunctionKind::Tanh:
            if (isTiny(a)) {
                return a;
            }
            break;
        case FunctionKind::Cot:
        case FunctionKind::Csc:
            // Both behave as 1/y near 0. Dividing in scaled form gives 1e400 for y = 1e-400, where
            // a double would divide by 0.
            if (isTiny(a)) {
                return divide(ScaledValue::of(1), a);
            }
            break;
        case FunctionKind::Ln:
        case FunctionKind::Log:
            // Works for arguments outside the doubles' range: for 1e-400 ln is about -921.03 and
            // log is -400. Zero, negative and non-finite arguments go to applyFunction.
            if (a.m > 0 && std::isfinite(a.m)) {
                const double ln = logMagnitude(a);
                return ScaledValue::of(f.function == FunctionKind::Ln ? ln
                                                                      : ln / 2.302585092994046);
            }
            break;
        case FunctionKind::Exp:
            return exponential(a);
        case FunctionKind::Abs:
            return {std::fabs(a.m), a.e};
        // Near 0 these tend to 1 or π/2, so an argument that underflows to 0 as a double costs
        // nothing.
        case FunctionKind::Cos:
        case FunctionKind::Sec:
        case FunctionKind::Acos:
        case FunctionKind::Cosh:
            break;
    }
    return ScaledValue::of(applyFunction(f.function, d));
}

ScaledValue evaluateTree(const MathExpr& expr, const QString& variable, double x) {
    switch (expr.kind) {
        case ExprKind::Number:
            return ScaledValue::of(as<NumberNode>(expr).value);
        case ExprKind::Variable:
            // A variable other than the one being set has no value and gives NaN.
            return ScaledValue::of(as<VariableNode>(expr).name == variable ? x : NAN);
        case ExprKind::Constant:
            return ScaledValue::of(as<ConstantNode>(expr).value);
        case ExprKind::Negate:
            return negated(evaluateTree(*as<NegateNode>(expr).operand, variable, x));
        case ExprKind::Binary: {
            const auto& b = as<BinaryNode>(expr);
            const ScaledValue l = evaluateTree(*b.left, variable, x);
            const ScaledValue r = evaluateTree(*b.right, variable, x);
            switch (b.op[0].unicode()) {
                case u'+':
                    return add(l, r);
                case u'-':
                    return add(l, negated(r));
                case u'*':
                    return multiply(l, r);
                case u'/':
                    return divide(l, r);
                case u'^':
                    return power(l, r.toDouble());
            }
            return {NAN, 0};
        }
        case ExprKind::Function:
            return evaluateFunction(as<FunctionNode>(expr), variable, x);
    }
    return {NAN, 0};
}

}  // namespace

ScaledValue ScaledValue::of(double v) {
    return normalised(v, 0);
}

double ScaledValue::toDouble() const {
    if (m == 0 || !std::isfinite(m)) {
        return m;
    }
    // ldexp takes an int. Clamping changes no result, since exponents that large already give an
    // infinity or a zero.
    return std::ldexp(m, int(std::clamp<std::int64_t>(e, INT_MIN, INT_MAX)));
}

bool ScaledValue::isFinite() const {
    return std::isfinite(m);
}

// Subtracting in scaled form keeps the sign of a difference whose two sides would both be 0 as
// doubles.
ScaledValue operator-(const ScaledValue& a, const ScaledValue& b) {
    return add(a, negated(b));
}

ScaledValue evaluateScaledAt(const MathExpr& expr, const QString& variable, double x) {
    return evaluateTree(expr, variable, x);
}

}  // namespace velnor
