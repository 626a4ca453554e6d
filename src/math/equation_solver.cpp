#include "math/equation_solver.h"

#include "base/translation.h"
#include "math/linear_system.h"
#include "math/polynomial.h"
#include "math/polynomial_solver.h"

#include <QRegularExpression>

#include <cmath>
#include <new>

namespace velnor {

namespace {

constexpr double kLow = -100;
constexpr int kGridSteps = 40000;
constexpr double kGridStep = 0.005;
constexpr double kRootTolerance = 1e-6;
// A touch without a crossing counts only when F vanishes to rounding, relative to the size
// of the sides: sin(x) = 1 reaches 1e-16 there, sin(x) = 1.0000005 stays 5e-7 away.
constexpr double kTouchTolerance = 1e-12;
// Node evaluations (tree size × evaluations) one search may spend before it gives up.
// An equation of a few nodes spends a few hundred thousand; the grid alone lets a tree of
// 199 nodes through. The slowest nodes (cos of a huge argument, nested cosh) take about
// 30 ns each in a Release build, so no search passes a quarter of a second (bench_solver).
constexpr qint64 kEvaluationBudget = 8'000'000;
// A double keeps an integer's parity only up to 2^53: past it, 10^{23}+1 reads even.
constexpr double kExactIntegerLimit = 9007199254740992.0;

QString genericParseText() {
    return translate(u"تعذّر فهم المعادلة. راجع الأقواس والرموز.");
}

[[noreturn]] void failUndefined() {
    throw SolverError(translate(u"قيمة العبارة غير معرّفة."));
}

bool usable(double v) {
    return std::isfinite(v);
}

qint64 expressionSize(const MathExpr& expr) {
    switch (expr.kind) {
        case ExprKind::Number:
        case ExprKind::Variable:
        case ExprKind::Constant:
            return 1;
        case ExprKind::Negate:
            return 1 + expressionSize(*as<NegateNode>(expr).operand);
        case ExprKind::Binary:
            return 1 + expressionSize(*as<BinaryNode>(expr).left) +
                   expressionSize(*as<BinaryNode>(expr).right);
        case ExprKind::Function: {
            const auto& f = as<FunctionNode>(expr);
            return 1 + expressionSize(*f.argument) + (f.index ? expressionSize(*f.index) : 0);
        }
    }
    return 1;
}

// Left minus right with the variable set to x. Every evaluation is charged the size of both
// trees; past the budget the search is given up (SolverSizeError), and a tree too large for
// the grid alone is refused before any work.
class Difference {
public:
    Difference(const QString& variable, const ParsedEquation& line)
        : line_(line),
          variable_(variable),
          cost_(expressionSize(*line.left) + (line.right ? expressionSize(*line.right) : 0)) {
        if (cost_ > kEvaluationBudget / (kGridSteps + 1)) {
            throw SolverSizeError();
        }
    }
    struct Sides {
        double left;
        double right;
    };
    Sides sides(double x) {
        spent_ += cost_;
        if (spent_ > kEvaluationBudget) {
            throw SolverSizeError();
        }
        return {evaluateAt(*line_.left, variable_, x),
                line_.right ? evaluateAt(*line_.right, variable_, x) : 0.0};
    }
    double operator()(double x) {
        const Sides s = sides(x);
        return s.left - s.right;
    }

private:
    const ParsedEquation& line_;
    const QString variable_;
    const qint64 cost_;
    qint64 spent_ = 0;
};

// Bisection of a sign change exactly as the search defines it: the candidate is the last
// midpoint taken. Once the ends are neighbouring doubles the midpoint is one of them, and
// further halvings would only evaluate it again.
double bisect(Difference& f, double lo, double prev, double hi) {
    double mid = lo;
    for (int i = 0; i < 80; ++i) {
        mid = (lo + hi) / 2;
        if (mid == lo || mid == hi) {
            break;
        }
        const double u = f(mid);
        if (!usable(u)) {
            break;
        }
        if (prev * u > 0) {
            lo = mid;
            prev = u;
        } else {
            hi = mid;
        }
    }
    return mid;
}

// |F(x)|, with an unusable value as +∞.
double magnitudeAt(Difference& f, double x) {
    const double v = f(x);
    return usable(v) ? std::fabs(v) : HUGE_VAL;
}

// Golden-section search for the smallest |F| on [a, b].
double minimiseMagnitude(Difference& f, double a, double b) {
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    const auto magnitude = [&f](double x) { return magnitudeAt(f, x); };
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double fc = magnitude(c);
    double fd = magnitude(d);
    for (int i = 0; i < 80; ++i) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = magnitude(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = magnitude(d);
        }
    }
    return fc < fd ? c : d;
}

bool isRootAt(Difference& f, double r) {
    const double v = f(r);
    return usable(v) && std::fabs(v) < kRootTolerance;
}

// The smallest |F| found near a touch is a root only at rounding level, and only when |F|
// rises again on both sides of it (the search converges on an end of its interval when the
// minimum lies beyond it).
bool isTouchingRoot(Difference& f, double r) {
    const Difference::Sides s = f.sides(r);
    const double v = std::fabs(s.left - s.right);
    if (!usable(v) || v > kTouchTolerance * (1 + std::fabs(s.left) + std::fabs(s.right))) {
        return false;
    }
    const double h = kGridStep / 2;
    return magnitudeAt(f, r - h) > v && magnitudeAt(f, r + h) > v;
}

bool sameSign(double a, double b) {
    return (a > 0 && b > 0) || (a < 0 && b < 0);
}

QString cleanText(QString text) {
    static const QRegularExpression environment(u"\\\\(begin|end)\\{[a-zA-Z*]+\\}"_qs);
    static const QRegularExpression spacing(u"\\\\[;,!: ]"_qs);
    text.replace(environment, u"\n"_qs);
    text.replace(u"\\\\"_qs, u"\n"_qs);
    text.replace(spacing, u" "_qs);
    text.replace(u';', u'\n');
    text.replace(u'&', u' ');
    return text;
}

// The exact value of an expression of numbers alone. Unlike toPolynomial, an integer power
// may pass 20 (2^{53}) as long as its value stays within the integer size cap.
Fraction exactValue(const MathExpr& expr) {
    switch (expr.kind) {
        case ExprKind::Number: {
            const std::optional<Fraction> v = fractionFromDecimal(as<NumberNode>(expr).text);
            if (!v) {
                throw NotPolynomialError();
            }
            return *v;
        }
        case ExprKind::Negate:
            return -exactValue(*as<NegateNode>(expr).operand);
        case ExprKind::Binary: {
            const auto& b = as<BinaryNode>(expr);
            const Fraction l = exactValue(*b.left);
            const Fraction r = exactValue(*b.right);
            switch (b.op[0].unicode()) {
                case u'+':
                    return l + r;
                case u'-':
                    return l - r;
                case u'*':
                    return l * r;
                case u'/':
                    return l / r;
                case u'^':
                    if (!r.isInteger() || bitLength(r.numerator()) > 62) {
                        throw NotPolynomialError();
                    }
                    return l.power(std::stoll(r.numerator().get_str()));
            }
            throw NotPolynomialError();
        }
        case ExprKind::Variable:
        case ExprKind::Constant:
        case ExprKind::Function:
            throw NotPolynomialError();
    }
    throw NotPolynomialError();
}

// Both sides as exact constants, or nothing when either is not one (or is undefined).
std::optional<std::pair<Fraction, Fraction>> exactSides(const ParsedEquation& line) {
    try {
        return std::pair{exactValue(*line.left), exactValue(*line.right)};
    } catch (const NotPolynomialError&) {
    } catch (const SolverError&) {
    }
    return std::nullopt;
}

// Whether a constant exponent keeps, as a double, the integer it is and its parity.
bool exponentIsExact(const MathExpr& exponent) {
    try {
        const Fraction v = exactValue(exponent);
        return v.abs().compare(Fraction::fromInteger(mpz_class(1) << 53)) <= 0;
    } catch (const NotPolynomialError&) {
    } catch (const SolverError&) {
    }
    // Only the double is known, and past 2^53 it is an even integer.
    return !(std::fabs(evaluateExpression(exponent, {})) > kExactIntegerLimit);
}

// A constant known exactly yet past the double range leaves the search nothing to see:
// x^{1000}=10^{999} has its root at 9.98. Past the exact cap (or undefined) it stays ∞.
bool overflowsTheDouble(const MathExpr& constant) {
    try {
        return !usable(exactValue(constant).toDouble());
    } catch (const NotPolynomialError&) {
    } catch (const SolverError&) {
    }
    return false;
}

// Refuses (SolverSizeError) the constants a double would misread: an exponent beyond 2^53,
// as x^{99999999999999999999999} would be taken for an even power, and an exact value past
// the double range beside the variable. Returns whether the tree holds the variable.
bool refuseInexactConstants(const MathExpr& expr) {
    const auto check = [](const MathExpr& constant) {
        if (overflowsTheDouble(constant)) {
            throw SolverSizeError();
        }
    };
    switch (expr.kind) {
        case ExprKind::Number:
        case ExprKind::Constant:
            return false;
        case ExprKind::Variable:
            return true;
        case ExprKind::Negate:
            return refuseInexactConstants(*as<NegateNode>(expr).operand);
        case ExprKind::Binary: {
            const auto& b = as<BinaryNode>(expr);
            const bool left = refuseInexactConstants(*b.left);
            const bool right = refuseInexactConstants(*b.right);
            if (b.op == u"^" && !right && !exponentIsExact(*b.right)) {
                throw SolverSizeError();
            }
            if (left != right) {
                check(left ? *b.right : *b.left);
            }
            return left || right;
        }
        case ExprKind::Function: {
            const auto& f = as<FunctionNode>(expr);
            const bool argument = refuseInexactConstants(*f.argument);
            const bool index = f.index && refuseInexactConstants(*f.index);
            if (f.index && argument != index) {
                check(argument ? *f.index : *f.argument);
            }
            return argument || index;
        }
    }
    return false;
}

}  // namespace

SolveResult solveEquationSafely(const QString& text) {
    SolveResult result;
    try {
        return solveEquation(text);
    } catch (const SolverSizeError&) {
        result.error = translate(u"تعذّر حل هذه المعادلة.");
    } catch (const SolverError& e) {
        result.error = e.message().isEmpty() ? genericParseText() : e.message();
    } catch (...) {
        // bad_alloc, NotPolynomialError escaping a caller, or any other internal fault.
        result.error = translate(u"تعذّر حل هذه المعادلة.");
    }
    return result;
}

SolveResult solveEquation(const QString& text) {
    if (text.size() > kMaxEquationLength) {
        throw SolverError(genericParseText());
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        throw SolverError(genericParseText());
    }
    QStringList lines;
    for (const QString& line : cleanText(trimmed).split(u'\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty()) {
            lines.append(t);
        }
    }
    if (lines.isEmpty()) {
        throw SolverError(genericParseText());
    }
    QList<ParsedEquation> parsed;
    for (const QString& line : lines) {
        parsed.append(parseEquationLine(line));
    }
    if (parsed.size() >= 2) {
        return solveLinearSystem(parsed);
    }
    const ParsedEquation& line = parsed.front();
    QSet<QString> names;
    collectVariables(*line.left, names);
    if (line.right) {
        collectVariables(*line.right, names);
    }
    if (!line.right) {
        if (names.isEmpty()) {
            return evaluateOnly(*line.left);
        }
        throw SolverError(translate(u"اكتب معادلة تحتوي على علامة = لأحلّها."));
    }
    if (names.isEmpty()) {
        return checkStatement(line);
    }
    if (names.size() > 1) {
        throw SolverError(
            translate(u"المعادلة فيها أكثر من مجهول. اكتب عدة معادلات، كل واحدة في سطر."));
    }
    const QString variable = *names.cbegin();
    Polynomial p;
    try {
        const Polynomial left = toPolynomial(*line.left);
        const Polynomial right = toPolynomial(*line.right);
        p = left.subtract(right);
    } catch (const NotPolynomialError&) {
        return solveNumerically(variable, line);
    }
    return solvePolynomialEquation(variable, p);
}

SolveResult checkStatement(const ParsedEquation& line) {
    const QHash<QString, double> none;
    const double a = evaluateExpression(*line.left, none);
    const double b = evaluateExpression(*line.right, none);
    bool holds = false;
    QString shownA;
    QString shownB;
    if (const auto exact = exactSides(line)) {
        // Doubles would call 2^{53}+1 and 2^{53} equal; exact values decide.
        holds = exact->first == exact->second;
        shownA = usable(a) ? formatSolverNumber(a) : fractionLatex(exact->first);
        shownB = usable(b) ? formatSolverNumber(b) : fractionLatex(exact->second);
        // Rounded alike, unequal sides would read as "1000000000000 ≠ 1000000000000".
        if (!holds && shownA == shownB) {
            shownA = fractionLatex(exact->first);
            shownB = fractionLatex(exact->second);
        }
    } else {
        if (!usable(a) || !usable(b)) {
            failUndefined();
        }
        holds = std::fabs(a - b) < (std::fabs(a) + 1 + std::fabs(b)) * 1e-9;
        shownA = formatSolverNumber(a);
        shownB = formatSolverNumber(b);
    }
    SolveResult result;
    result.answers.append(shownA + (holds ? u"="_qs : u"\\neq"_qs) + shownB);
    result.note = holds ? translate(u"العبارة صحيحة.") : translate(u"العبارة خاطئة.");
    return result;
}

SolveResult evaluateOnly(const MathExpr& expr) {
    SolveResult result;
    try {
        const Polynomial p = toPolynomial(expr);
        if (p.isConstant()) {
            const Fraction c = p.constantTerm();
            result.answers.append(fractionLatex(c) + approxSuffix(c));
            return result;
        }
    } catch (const NotPolynomialError&) {
    }
    const double value = evaluateExpression(expr, {});
    if (!usable(value)) {
        failUndefined();
    }
    result.answers.append(u"\\approx "_qs + formatSolverNumber(value));
    return result;
}

QList<double> numericRoots(const QString& variable, const ParsedEquation& line) {
    // First, as it refuses a tree too large before any walk of it.
    Difference f(variable, line);
    for (const ExprPtr& side : {line.left, line.right}) {
        if (side && !refuseInexactConstants(*side) && overflowsTheDouble(*side)) {
            throw SolverSizeError();
        }
    }
    QList<double> found;
    const auto touch = [&](double a, double b) {
        const double r = minimiseMagnitude(f, a, b);
        if (isTouchingRoot(f, r)) {
            found.append(r);
        }
    };
    double prevX = kLow;
    double prev = f(prevX);
    if (prev == 0) {
        found.append(prevX);
    }
    // The grid point before prevX and its value, for spotting a touch without a crossing.
    double beforeX = kLow;
    double before = NAN;
    for (int j = 1; j <= kGridSteps; ++j) {
        const double x = j * kGridStep + kLow;
        const double value = f(x);
        const bool risesAfter = usable(value) && usable(prev) && prev != 0 &&
                                sameSign(prev, value) && std::fabs(prev) <= std::fabs(value);
        if (risesAfter && usable(before) && sameSign(before, prev) &&
            std::fabs(prev) < std::fabs(before)) {
            touch(beforeX, x);
        } else if (risesAfter && j == 1) {
            // The first cell has no point before it: its touch may lie between its ends.
            touch(prevX, x);
        }
        if (usable(value) && value == 0) {
            found.append(x);
        } else if (usable(value) && usable(prev) && prev * value < 0) {
            const double r = bisect(f, prevX, prev, x);
            if (isRootAt(f, r)) {
                found.append(r);
            }
        }
        beforeX = prevX;
        before = prev;
        prev = value;
        prevX = x;
    }
    // Nor has the last cell a point after it.
    if (usable(before) && usable(prev) && prev != 0 && sameSign(before, prev) &&
        std::fabs(prev) < std::fabs(before)) {
        touch(beforeX, prevX);
    }
    std::stable_sort(found.begin(), found.end());
    QList<double> kept;
    for (const double r : found) {
        if (kept.isEmpty() || std::fabs(r - kept.last()) > kRootTolerance) {
            kept.append(r);
        }
    }
    return kept;
}

SolveResult solveNumerically(const QString& variable, const ParsedEquation& line) {
    const QList<double> roots = numericRoots(variable, line);
    SolveResult result;
    if (roots.isEmpty()) {
        result.note = translate(u"لم يُعثر على حل ضمن المجال [-100, 100].");
        return result;
    }
    const qsizetype shown = std::min<qsizetype>(roots.size(), 20);
    for (qsizetype i = 0; i < shown; ++i) {
        const double g = roots[i];
        const QString name =
            variableLatex(shown == 1 ? variable : variable + u'_' + QString::number(i + 1));
        const double r = std::round(g);
        if (std::fabs(g - r) < 1e-9) {
            result.answers.append(name + u'=' + QString::number(qint64(r)));
        } else {
            result.answers.append(name + u"\\approx "_qs + formatSolverNumber(g));
        }
    }
    result.steps.append(
        SolveStep::explanation(translate(u"المعادلة ليست كثيرة حدود، فنبحث عن جذورها عددياً.")));
    QString note = translate(u"حل عددي تقريبي ضمن المجال [-100, 100].");
    if (roots.size() > 20) {
        note += u' ' + translate(u"عُرضت أول 20 قيمة فقط.");
    }
    result.note = note;
    return result;
}

}  // namespace velnor
