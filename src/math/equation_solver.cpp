#include "math/equation_solver.h"

#include "base/translation.h"
#include "math/linear_system.h"
#include "math/polynomial.h"
#include "math/polynomial_solver.h"
#include "math/scaled_value.h"

#include <QRegularExpression>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <tuple>

namespace velnor {

namespace {

constexpr double kLow = -100;
constexpr int kGridSteps = 40000;
constexpr double kGridStep = 0.005;
constexpr double kRootTolerance = 1e-6;
// A touch without a crossing counts only when F vanishes to rounding, relative to the size
// of the sides: sin(x) = 1 reaches 1e-16 there, sin(x) = 1.0000005 stays 5e-7 away.
constexpr double kTouchTolerance = 1e-12;
// Rounding-sized against the sides: a few ulps of |left| + |right|.
constexpr double kRoundingTolerance = 16 * DBL_EPSILON;
// A bisection closed to neighbouring doubles counts when |F| there is this far below the
// ends of its cell; a jump of F keeps its size.
constexpr double kClosedShrink = 1e-3;
// Node evaluations (tree size × evaluations) one search may spend before it gives up, sized
// to the time a solve may take rather than to the tree: the slowest nodes (nested tanh and
// cosh, cos of a huge argument) take about 27 ns each in a Release build, so no search
// passes a third of a second (bench_solver). The search stops once what it shows is
// certain, so a large tree whose first roots come early still gets its answer.
constexpr qint64 kEvaluationBudget = 12'000'000;
// An evaluation with the wide exponent costs about this many plain ones.
constexpr qint64 kScaledCostFactor = 3;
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

// A value the search found, as an answer shows it: an integer when it is one to 10^{-9}.
QString numberText(double g) {
    const double r = std::round(g);
    return std::fabs(g - r) < 1e-9 ? QString::number(qint64(r)) : formatSolverNumber(g);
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

// One value of F = left − right.
struct Sample {
    double f = NAN;
    // |left| + |right|: the size against which F counts as rounding.
    double size = 0;
    // The sign of the true value as far as a wide exponent sees it: 0 only where F is 0 by
    // itself, as |x+5| − (x+5) is for x ≥ −5.
    int sign = 0;
    bool usable = false;
    // F is 0 as a double only because a factor fell below the doubles' range.
    bool underflowed = false;
};

bool opposite(const Sample& a, const Sample& b) {
    return a.sign * b.sign < 0;
}

// A usable value F has as a double, nonzero: one whose size the touch and dip tests compare.
bool measurable(const Sample& s) {
    return s.usable && s.f != 0;
}

// The end of a bisection: the candidate is the last midpoint taken, as the search defines it,
// and the last bracket around it.
struct Bracket {
    double r = 0;
    Sample atR;
    Sample lo;
    Sample hi;
};

// Walks the grid of [-100, 100] and collects what it finds. Every evaluation is charged the
// size of both trees; past the budget the search is given up (SolverSizeError).
class RootSearch {
public:
    RootSearch(const QString& variable, const ParsedEquation& line, qsizetype enough)
        : line_(line),
          variable_(variable),
          cost_(expressionSize(*line.left) + (line.right ? expressionSize(*line.right) : 0)),
          enough_(enough) {}

    NumericRoots run();

private:
    void charge(qint64 units) {
        spent_ += units;
        if (spent_ > kEvaluationBudget) {
            throw SolverSizeError();
        }
    }
    Sample sample(double x);
    Bracket bisect(double lo, Sample fLo, double hi, Sample fHi);
    void bisectAndKeep(double lo, const Sample& fLo, double hi, const Sample& fHi);
    double minimise(double a, double b, int sign);
    bool isTouchingRoot(double r);
    void lookInside(double a, const Sample& fa, double b, const Sample& fb);
    void approachEdge(double inside, const Sample& fInside, double outside);
    bool zeroAt(double x) {
        const Sample s = sample(x);
        return s.usable && s.sign == 0;
    }
    void closeZeroRun(int first, int last);
    void noteUnderflow(int j, bool underflowed);
    bool enoughAreCertain(double below);

    static double gridX(int j) { return j * kGridStep + kLow; }

    const ParsedEquation& line_;
    const QString variable_;
    const qint64 cost_;
    const qsizetype enough_;
    qint64 spent_ = 0;
    QList<double> found_;
    QList<NumericRoots::Stretch> every_;
    QList<NumericRoots::Stretch> tooSmall_;
    int underflowFrom_ = -1;
    int underflowTo_ = -1;
    qsizetype checkedAt_ = 0;
};

Sample RootSearch::sample(double x) {
    charge(cost_);
    const double l = evaluateAt(*line_.left, variable_, x);
    const double r = line_.right ? evaluateAt(*line_.right, variable_, x) : 0.0;
    Sample s;
    s.f = l - r;
    s.size = std::fabs(l) + std::fabs(r);
    s.usable = usable(s.f);
    if (!s.usable || s.f != 0) {
        s.sign = s.f > 0 ? 1 : s.f < 0 ? -1 : 0;
        return s;
    }
    // 0 as a double: by itself, or because a factor underflowed (sin(x)·e^{-x^2} far out).
    charge(kScaledCostFactor * cost_);
    const ScaledValue wide =
        evaluateScaledAt(*line_.left, variable_, x) -
        (line_.right ? evaluateScaledAt(*line_.right, variable_, x) : ScaledValue{});
    if (wide.isFinite()) {
        s.sign = wide.sign();
        s.underflowed = s.sign != 0;
    }
    return s;
}

// Once the ends are neighbouring doubles the midpoint is one of them, and further halvings
// would only evaluate it again.
Bracket RootSearch::bisect(double lo, Sample fLo, double hi, Sample fHi) {
    Bracket b;
    double mid = lo;
    bool stopped = false;
    for (int i = 0; i < 80; ++i) {
        mid = (lo + hi) / 2;
        if (mid == lo || mid == hi) {
            break;
        }
        const Sample u = sample(mid);
        if (!u.usable) {
            b.atR = u;
            stopped = true;
            break;
        }
        if (u.sign * fLo.sign > 0) {
            lo = mid;
            fLo = u;
        } else {
            hi = mid;
            fHi = u;
        }
    }
    b.r = mid;
    if (!stopped) {
        b.atR = sample(mid);
    }
    b.lo = fLo;
    b.hi = fHi;
    return b;
}

// A bisected sign change is a root when F there is small: below the absolute tolerance, or
// rounding-sized against the sides (e^{2x} = 10^{16} leaves |F| near 10 at its root), or
// shrunk toward the crossing as the bracket closed. A pole is no root: |F| grows there as the
// bracket shrinks, beyond what the ends of the cell show.
void RootSearch::bisectAndKeep(double lo, const Sample& fLo, double hi, const Sample& fHi) {
    const Bracket b = bisect(lo, fLo, hi, fHi);
    if (!b.atR.usable) {
        return;
    }
    const double inner = std::max(std::fabs(b.lo.f), std::fabs(b.hi.f));
    if (inner > std::max(std::fabs(fLo.f), std::fabs(fHi.f))) {
        return;
    }
    const double v = std::fabs(b.atR.f);
    if (v < kRootTolerance || v <= kRoundingTolerance * b.atR.size ||
        inner <= kClosedShrink * std::min(std::fabs(fLo.f), std::fabs(fHi.f))) {
        found_.append(b.r);
    }
}

// Golden-section search for the smallest sign·F on [a, b]: the point of a dip closest to 0,
// or past it. An unusable value counts as +∞.
double RootSearch::minimise(double a, double b, int sign) {
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    const auto toward = [this, sign](double x) {
        const Sample s = sample(x);
        return s.usable ? sign * s.f : HUGE_VAL;
    };
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double fc = toward(c);
    double fd = toward(d);
    for (int i = 0; i < 80; ++i) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = toward(c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = toward(d);
        }
    }
    return fc < fd ? c : d;
}

// The smallest |F| found near a touch is a root only at rounding level, and only when |F|
// rises again on both sides of it (the search converges on an end of its interval when the
// minimum lies beyond it).
bool RootSearch::isTouchingRoot(double r) {
    const Sample s = sample(r);
    const double v = std::fabs(s.f);
    if (!s.usable || v > kTouchTolerance * (1 + s.size)) {
        return false;
    }
    const double h = kGridStep / 2;
    const auto magnitude = [this](double x) {
        const Sample m = sample(x);
        return m.usable ? std::fabs(m.f) : HUGE_VAL;
    };
    return magnitude(r - h) > v && magnitude(r + h) > v;
}

// |F| dips between a and b without a sign change at the grid: the dip may touch 0, or cross
// it twice between two grid points, as cos(x-2) = 1-10^{-7} does.
void RootSearch::lookInside(double a, const Sample& fa, double b, const Sample& fb) {
    const double m = minimise(a, b, fa.sign);
    const Sample atM = sample(m);
    if (atM.usable && opposite(atM, fa)) {
        bisectAndKeep(a, fa, m, atM);
        bisectAndKeep(m, atM, b, fb);
    } else if (isTouchingRoot(m)) {
        found_.append(m);
    }
}

// One end of a cell is usable and the other is not: bisect toward the edge of the domain,
// where a root may sit, as log(1.5x) = -3 has one at 0.000667 beside x ≤ 0. F moving away
// from 0 step after step (ln(sin x) = 1 toward each edge) ends the approach early, so that
// an equation with an edge in every cell costs a few evaluations per cell.
void RootSearch::approachEdge(double inside, const Sample& fInside, double outside) {
    constexpr int kGrowthsToGiveUp = 3;
    const double start = inside;
    Sample nearest = fInside;
    int growths = 0;
    for (int i = 0; i < 80 && growths < kGrowthsToGiveUp; ++i) {
        const double mid = (inside + outside) / 2;
        if (mid == inside || mid == outside) {
            break;
        }
        const Sample s = sample(mid);
        if (!s.usable) {
            outside = mid;
            continue;
        }
        growths = measurable(s) && std::fabs(s.f) > std::fabs(nearest.f) ? growths + 1 : 0;
        inside = mid;
        nearest = s;
        if (s.sign == 0 || opposite(s, fInside)) {
            break;
        }
    }
    if (nearest.usable && nearest.sign == 0 && !nearest.underflowed) {
        found_.append(inside);
    } else if (opposite(nearest, fInside)) {
        if (inside < start) {
            bisectAndKeep(inside, nearest, start, fInside);
        } else {
            bisectAndKeep(start, fInside, inside, nearest);
        }
    }
}

// Grid points first..last are 0 by themselves. One alone is a root; a run whose first cell is
// 0 inside too is a stretch where every value solves the equation, its ends found by bisection.
void RootSearch::closeZeroRun(int first, int last) {
    if (first == last || !zeroAt((gridX(first) + gridX(first + 1)) / 2)) {
        for (int j = first; j <= last; ++j) {
            found_.append(gridX(j));
        }
        return;
    }
    // The end of the stretch toward `other`, and whether it is open: F is undefined just
    // past it, as |x|/x = 1 is at 0.
    const auto edge = [this](double zero, double other) {
        for (int i = 0; i < 80; ++i) {
            const double mid = (zero + other) / 2;
            if (mid == zero || mid == other) {
                break;
            }
            (zeroAt(mid) ? zero : other) = mid;
        }
        return std::pair{zero, !sample(other).usable};
    };
    NumericRoots::Stretch stretch{kLow, gridX(kGridSteps)};
    if (first > 0) {
        std::tie(stretch.from, stretch.fromOpen) = edge(gridX(first), gridX(first - 1));
    }
    if (last < kGridSteps) {
        std::tie(stretch.to, stretch.toOpen) = edge(gridX(last), gridX(last + 1));
    }
    every_.append(stretch);
}

// Two or more neighbouring grid points where F underflowed make a stretch the note names.
void RootSearch::noteUnderflow(int j, bool underflowed) {
    if (underflowed) {
        if (underflowFrom_ < 0) {
            underflowFrom_ = j;
        }
        underflowTo_ = j;
        return;
    }
    if (underflowFrom_ >= 0 && underflowTo_ > underflowFrom_) {
        tooSmall_.append({gridX(underflowFrom_), gridX(underflowTo_)});
    }
    underflowFrom_ = -1;
}

// Sorted, without near duplicates and without roots inside a stretch: what is shown.
NumericRoots keptAnswers(QList<double> found, const QList<NumericRoots::Stretch>& every) {
    std::stable_sort(found.begin(), found.end());
    NumericRoots kept;
    kept.everyValue = every;
    const auto inStretch = [&every](double r) {
        return std::any_of(every.begin(), every.end(), [r](const NumericRoots::Stretch& s) {
            return r >= s.from - kRootTolerance && r <= s.to + kRootTolerance;
        });
    };
    for (const double r : found) {
        if ((kept.roots.isEmpty() || std::fabs(r - kept.roots.last()) > kRootTolerance) &&
            !inStretch(r)) {
            kept.roots.append(r);
        }
    }
    return kept;
}

// Whether `enough` answers lie below `below`, where nothing found later can land.
bool RootSearch::enoughAreCertain(double below) {
    if (found_.size() + every_.size() < enough_ || found_.size() == checkedAt_) {
        return false;
    }
    checkedAt_ = found_.size();
    const NumericRoots kept = keptAnswers(found_, every_);
    const qsizetype roots = std::count_if(kept.roots.begin(), kept.roots.end(),
                                          [below](double r) { return r < below; });
    return roots + kept.everyValue.size() >= enough_;
}

NumericRoots RootSearch::run() {
    double prevX = kLow;
    Sample prev = sample(prevX);
    int zeroFrom = prev.usable && prev.sign == 0 ? 0 : -1;
    noteUnderflow(0, prev.underflowed);
    // The grid point before prevX and its value, for spotting a dip without a crossing.
    double beforeX = kLow;
    Sample before;
    double stoppedAt = NAN;
    for (int j = 1; j <= kGridSteps; ++j) {
        const double x = gridX(j);
        const Sample value = sample(x);
        const bool risesAfter = measurable(value) && measurable(prev) && !opposite(prev, value) &&
                                std::fabs(prev.f) <= std::fabs(value.f);
        if (risesAfter && measurable(before) && !opposite(before, prev) &&
            std::fabs(prev.f) < std::fabs(before.f)) {
            lookInside(beforeX, before, x, value);
        } else if (risesAfter && j == 1) {
            // The first cell has no point before it: its dip may lie between its ends.
            lookInside(prevX, prev, x, value);
        }
        const bool zero = value.usable && value.sign == 0;
        if (zero && zeroFrom < 0) {
            zeroFrom = j;
        } else if (!zero && zeroFrom >= 0) {
            closeZeroRun(zeroFrom, j - 1);
            zeroFrom = -1;
        }
        if (value.usable && prev.usable && opposite(prev, value)) {
            bisectAndKeep(prevX, prev, x, value);
        } else if (value.usable && value.sign != 0 && !prev.usable) {
            approachEdge(x, value, prevX);
        } else if (prev.usable && prev.sign != 0 && !value.usable) {
            approachEdge(prevX, prev, x);
        }
        noteUnderflow(j, value.underflowed);
        beforeX = prevX;
        before = prev;
        prev = value;
        prevX = x;
        if (enough_ > 0 &&
            enoughAreCertain(zeroFrom >= 0 ? std::min(beforeX, gridX(zeroFrom)) : beforeX)) {
            stoppedAt = beforeX;
            break;
        }
    }
    if (std::isnan(stoppedAt)) {
        if (zeroFrom >= 0) {
            closeZeroRun(zeroFrom, kGridSteps);
        }
        noteUnderflow(kGridSteps + 1, false);
        // Nor has the last cell a point after it.
        if (measurable(before) && measurable(prev) && !opposite(before, prev) &&
            std::fabs(prev.f) < std::fabs(before.f)) {
            lookInside(beforeX, before, prevX, prev);
        }
    } else {
        noteUnderflow(kGridSteps + 1, false);
    }
    NumericRoots kept = keptAnswers(found_, every_);
    if (!std::isnan(stoppedAt)) {
        kept.roots.erase(std::remove_if(kept.roots.begin(), kept.roots.end(),
                                        [stoppedAt](double r) { return r >= stoppedAt; }),
                         kept.roots.end());
        kept.complete = false;
    }
    kept.tooSmall = tooSmall_;
    return kept;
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

NumericRoots searchNumericRoots(const QString& variable, const ParsedEquation& line,
                                qsizetype enough) {
    for (const ExprPtr& side : {line.left, line.right}) {
        if (side && !refuseInexactConstants(*side) && overflowsTheDouble(*side)) {
            throw SolverSizeError();
        }
    }
    return RootSearch(variable, line, enough).run();
}

QList<double> numericRoots(const QString& variable, const ParsedEquation& line) {
    return searchNumericRoots(variable, line).roots;
}

SolveResult solveNumerically(const QString& variable, const ParsedEquation& line) {
    constexpr qsizetype kShown = 20;
    const NumericRoots found = searchNumericRoots(variable, line, kShown + 1);
    SolveResult result;
    QString tooSmall;
    if (!found.tooSmall.isEmpty()) {
        QStringList stretches;
        for (const NumericRoots::Stretch& s : found.tooSmall) {
            stretches.append(u'[' + numberText(s.from) + u", "_qs + numberText(s.to) + u']');
        }
        tooSmall =
            u' ' + trArgs(u"القيمة أصغر من أن تُميَّز من 0 هنا: {0}.", stretches.join(u"، "_qs));
    }
    // Roots and stretches where every value holds, in increasing order.
    QList<std::pair<double, const NumericRoots::Stretch*>> items;
    for (const double r : found.roots) {
        items.append({r, nullptr});
    }
    for (const NumericRoots::Stretch& s : found.everyValue) {
        items.append({s.from, &s});
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (items.isEmpty()) {
        result.note = translate(u"لم يُعثر على حل ضمن المجال [-100, 100].") + tooSmall;
        return result;
    }
    const qsizetype shown = std::min(items.size(), kShown);
    const qsizetype shownRoots = std::count_if(items.begin(), items.begin() + shown,
                                               [](const auto& item) { return !item.second; });
    QString everyValue;
    for (qsizetype i = 0; i < shown; ++i) {
        if (const NumericRoots::Stretch* s = items[i].second) {
            const QString from = numberText(s->from);
            const QString to = numberText(s->to);
            result.answers.append(from + (s->fromOpen ? u"<"_qs : u"\\le "_qs) +
                                  variableLatex(variable) + (s->toOpen ? u"<"_qs : u"\\le "_qs) +
                                  to);
            const QString interval =
                (s->fromOpen ? u'(' : u'[') + from + u", "_qs + to + (s->toOpen ? u')' : u']');
            everyValue += u' ' + trArgs(u"المعادلة صحيحة لكل قيمة في {0}.", interval);
            continue;
        }
        const double g = items[i].first;
        const QString name =
            variableLatex(shownRoots == 1 ? variable : variable + u'_' + QString::number(i + 1));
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
    if (items.size() > kShown) {
        note += u' ' + translate(u"عُرضت أول 20 قيمة فقط.");
    }
    result.note = note + everyValue + tooSmall;
    return result;
}

}  // namespace velnor
