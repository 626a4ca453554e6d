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

QString genericParseText() {
    return translate(u"تعذّر فهم المعادلة. راجع الأقواس والرموز.");
}

[[noreturn]] void failUndefined() {
    throw SolverError(translate(u"قيمة العبارة غير معرّفة."));
}

bool usable(double v) {
    return std::isfinite(v);
}

// Left minus right with the variable set to x; the map is built once and only its value
// changes, so an evaluation allocates nothing.
class Difference {
public:
    Difference(const QString& variable, const ParsedEquation& line)
        : line_(line), slot_(&values_[variable]) {}
    double operator()(double x) {
        *slot_ = x;
        const double l = evaluateExpression(*line_.left, values_);
        const double r = line_.right ? evaluateExpression(*line_.right, values_) : 0.0;
        return l - r;
    }

private:
    const ParsedEquation& line_;
    QHash<QString, double> values_;
    double* slot_;
};

// Bisection of a sign change exactly as the search defines it: the candidate is the last
// midpoint taken.
double bisect(Difference& f, double lo, double prev, double hi) {
    double mid = lo;
    for (int i = 0; i < 80; ++i) {
        mid = (lo + hi) / 2;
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

// Golden-section search for the smallest |F| on [a, b]; an unusable value counts as +∞.
double minimiseMagnitude(Difference& f, double a, double b) {
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    const auto magnitude = [&f](double x) {
        const double v = f(x);
        return usable(v) ? std::fabs(v) : HUGE_VAL;
    };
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
    Difference f(variable, line);
    QList<double> found;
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
        if (usable(value) && usable(prev) && usable(before) && prev != 0 &&
            sameSign(before, prev) && sameSign(prev, value) &&
            std::fabs(prev) < std::fabs(before) && std::fabs(prev) <= std::fabs(value)) {
            const double r = minimiseMagnitude(f, beforeX, x);
            if (isRootAt(f, r)) {
                found.append(r);
            }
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
