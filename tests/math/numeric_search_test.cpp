#include "base/translation.h"
#include "math/equation_solver.h"
#include "math/scaled_value.h"
#include "math/solver_texts.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <random>

// The numeric search where the grid alone sees no root or a false one: underflowing
// factors, large sides, two roots in one cell, a root beside the edge of the domain, and
// high-frequency equations. Expected roots are closed forms, computed here with <cmath>.
namespace velnor {
namespace {
namespace numeric_search_test {

using std::numbers::pi;

const QString kStep = QStringLiteral("المعادلة ليست كثيرة حدود، فنبحث عن جذورها عددياً.");
using test::kFirst20;
using test::kNoSolution;
using test::kNumericNote;

QString tooSmall(const QString& stretches) {
    return QStringLiteral("القيمة أصغر من أن تُميَّز من 0 هنا: ") + stretches + u'.';
}

// Closed-form roots kept inside the search interval, sorted.
QList<double> inInterval(QList<double> roots) {
    roots.erase(
        std::remove_if(roots.begin(), roots.end(), [](double r) { return r < -100 || r > 100; }),
        roots.end());
    std::sort(roots.begin(), roots.end());
    return roots;
}

// a + k·period for every k that lands in [-100, 100].
QList<double> everyPeriod(double a, double period) {
    QList<double> roots;
    for (double k = std::ceil((-100 - a) / period); a + k * period <= 100; ++k) {
        roots.append(a + k * period);
    }
    return roots;
}

bool near(double found, double expected) {
    return std::fabs(found - expected) <= 1e-9 * std::max(1.0, std::fabs(expected));
}

void expectRootsNear(const QList<double>& found, const QList<double>& expected) {
    ASSERT_EQ(found.size(), expected.size());
    for (qsizetype i = 0; i < found.size(); ++i) {
        EXPECT_TRUE(near(found[i], expected[i])) << i << ": " << found[i] << " vs " << expected[i];
    }
}

// The answers the search shows for these roots, named as it names them.
QStringList shown(const QList<double>& roots) {
    QStringList answers;
    const qsizetype n = std::min<qsizetype>(roots.size(), 20);
    for (qsizetype i = 0; i < n; ++i) {
        const QString name = n == 1 ? u"x"_qs : u"x_{"_qs + QString::number(i + 1) + u'}';
        const double r = std::round(roots[i]);
        answers.append(std::fabs(roots[i] - r) < 1e-9
                           ? name + u'=' + QString::number(qint64(r))
                           : name + u"\\approx "_qs + formatSolverNumber(roots[i]));
    }
    return answers;
}

QString noteFor(const QList<double>& roots) {
    return roots.size() > 20 ? kNumericNote + u' ' + kFirst20 : kNumericNote;
}

struct RootsRow {
    const char* name;
    QString text;
    QList<double> roots;  // every root in [-100, 100]
};

// The whole search finds exactly these roots, and the entry shows the first 20 of them.
void expectRootRows(const std::vector<RootsRow>& rows) {
    for (const RootsRow& row : rows) {
        SCOPED_TRACE(row.name);
        expectRootsNear(numericRoots(u"x"_qs, parseEquationLine(row.text)), row.roots);
        const SolveResult r = solveEquationSafely(row.text);
        EXPECT_EQ(r.answers, shown(row.roots));
        EXPECT_EQ(r.note, row.roots.isEmpty() ? kNoSolution : noteFor(row.roots));
        if (!row.roots.isEmpty()) {
            EXPECT_EQ(r.steps.size(), 1);
            EXPECT_EQ(r.steps.value(0).text, kStep);
        }
    }
}

// The wide evaluation keeps sign and size where doubles underflow (or overflow), and agrees
// with the plain evaluation where they do not. Expected: log2 of the closed form.
TEST(ScaledValue, KeepsSignAndSizeFarBeyondTheDoubles) {
    const double ln2 = std::log(2.0);
    struct Row {
        QString expression;
        double x;
        int sign;
        double log2Magnitude;
    };
    const Row rows[] = {
        {u"e^{-3x^{2}}"_qs, 100, 1, -30000 / ln2},
        {u"\\sin(x)\\cdot e^{-x^{2}}"_qs, -100, 1, std::log2(std::sin(-100.0)) - 10000 / ln2},
        {u"-\\cos(x)e^{-x^{2}}"_qs, -100, -1, std::log2(std::cos(-100.0)) - 10000 / ln2},
        {u"\\sqrt{e^{-x^{2}}}"_qs, 50, 1, -1250 / ln2},
        {u"(e^{-x^{2}})^{3}"_qs, 30, 1, -2700 / ln2},
        {u"(-e^{-x^{2}})^{3}"_qs, 30, -1, -2700 / ln2},
        {u"\\frac{1}{e^{-x^{2}}}"_qs, 30, 1, 900 / ln2},
        {u"\\sin(e^{-x^{2}})"_qs, 40, 1, -1600 / ln2},
        {u"e^{-x^{2}}-e^{-x^{2}-1}"_qs, 40, 1, (-1600 + std::log(1 - std::exp(-1.0))) / ln2},
        {u"|-e^{-x^{2}}|"_qs, 40, 1, -1600 / ln2},
        {u"e^{-x^{2}}"_qs, 3, 1, std::log2(std::exp(-9.0))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expression.toStdString());
        const ParsedEquation parsed = parseEquationLine(row.expression);
        const ScaledValue v = evaluateScaledAt(*parsed.left, u"x"_qs, row.x);
        EXPECT_EQ(v.sign(), row.sign);
        const double log2Magnitude = std::log2(std::fabs(v.m)) + double(v.e);
        EXPECT_NEAR(log2Magnitude, row.log2Magnitude, 1e-9 * std::fabs(row.log2Magnitude));
    }
    // Undefined stays undefined, and a difference that is 0 by itself stays 0.
    const auto at = [](const QString& expression, double x) {
        return evaluateScaledAt(*parseEquationLine(expression).left, u"x"_qs, x);
    };
    EXPECT_FALSE(at(u"\\ln(-e^{-x^{2}})"_qs, 40).isFinite());
    EXPECT_FALSE(at(u"\\sqrt{-e^{-x^{2}}}"_qs, 40).isFinite());
    EXPECT_TRUE(at(u"|x+5|-(x+5)"_qs, 3).isZero());
    EXPECT_NEAR(at(u"\\ln(e^{-x^{2}})"_qs, 50).toDouble(), -2500, 2500e-12);
}

TEST(NumericSearch, AValueThatOnlyUnderflowsIsNoRoot) {
    // e^{-3x^2} is below half the smallest double (4.9·10^{-324}) once 3x^2 > 745.14, that
    // is from |x| = 15.7602 on: the first grid points past it are ±15.765.
    struct Row {
        const char* name;
        QString text;
        QStringList answers;
        QString note;
    };
    const Row rows[] = {
        {"a Gaussian alone",
         u"\\exp(-3x^2)=0"_qs,
         {},
         kNoSolution + u' ' + tooSmall(u"[-100, -15.765]، [15.765, 100]"_qs)},
        // 10^{-400} reads as 0, and e^{-x^2} underflows from |x| = 27.297 on.
        {"a Gaussian beside a constant",
         u"e^{-x^{2}}+10^{-400}=0"_qs,
         {},
         kNoSolution + u' ' + tooSmall(u"[-100, -27.3]، [27.3, 100]"_qs)},
        // True for x ≥ -5 by itself: every value, not 21,001 grid points.
        {"true on a half line",
         u"|x+5|=x+5"_qs,
         {u"-5\\le x\\le 100"_qs},
         kNumericNote + u" المعادلة صحيحة لكل قيمة في [-5, 100]."_qs},
        {"true between two corners",
         u"|x-1|+|x+1|=2"_qs,
         {u"-1\\le x\\le 1"_qs},
         kNumericNote + u" المعادلة صحيحة لكل قيمة في [-1, 1]."_qs},
        {"true everywhere",
         u"\\sqrt{x^{2}}=|x|"_qs,
         {u"-100\\le x\\le 100"_qs},
         kNumericNote + u" المعادلة صحيحة لكل قيمة في [-100, 100]."_qs},
        // Undefined at 0 itself: the stretch is open there.
        {"true past where it is undefined",
         u"\\frac{|x|}{x}=1"_qs,
         {u"0<x\\le 100"_qs},
         kNumericNote + u" المعادلة صحيحة لكل قيمة في (0, 100]."_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SolveResult r = solveEquationSafely(row.text);
        EXPECT_EQ(r.answers, row.answers);
        EXPECT_EQ(r.note, row.note);
        EXPECT_EQ(r.error, std::nullopt);
    }

    uiLanguage().setValue(u"en"_qs);
    EXPECT_EQ(solveEquationSafely(u"\\exp(-3x^2)=0"_qs).note,
              u"No solution found within [-100, 100]. The value is too small to tell apart from 0 "
              u"here: [-100, -15.765]، [15.765, 100]."_qs);
    EXPECT_EQ(solveEquationSafely(u"|x+5|=x+5"_qs).note,
              u"Approximate numeric solution within [-100, 100]. The equation holds for every "
              u"value in [-5, 100]."_qs);
    uiLanguage().setValue(u"ar"_qs);
}

// The other factor's roots are found where the product underflows: its sign survives in
// the wide evaluation.
TEST(NumericSearch, TheOtherFactorsRootsAreFoundWhereTheProductUnderflows) {
    QList<double> quarterTurns;
    for (int k = -32; k <= 31; ++k) {
        quarterTurns.append(pi / 4 + k * pi);
    }
    const std::vector<RootsRow> rows = {
        // sin(x)·e^{-x^2} = 0 only where sin(x) = 0: x = kπ, 63 of them.
        {"a damped sine", u"\\sin(x)\\cdot\\exp(-x^2)=0"_qs, everyPeriod(0, pi)},
        {"a damped line", u"(x+50.4987)e^{-x^{2}}=0"_qs, {-50.4987}},
        {"two damped sides", u"\\sin(x)e^{-x^{2}}=\\cos(x)e^{-x^{2}}"_qs, quarterTurns},
        {"a damped cosine over a wide exponent", u"\\cos(x)e^{-10x^{2}}=0"_qs,
         everyPeriod(pi / 2, pi)},
    };
    for (const RootsRow& row : rows) {
        SCOPED_TRACE(row.name);
        expectRootsNear(numericRoots(u"x"_qs, parseEquationLine(row.text)), row.roots);
        const SolveResult r = solveEquationSafely(row.text);
        EXPECT_EQ(r.answers, shown(row.roots));
        EXPECT_TRUE(r.note->startsWith(noteFor(row.roots) + u' ' + tooSmall({}).chopped(1)))
            << r.note->toStdString();
    }
}

TEST(NumericSearch, LargeSidesKeepTheirRoots) {
    expectRootRows({
        // e^{2x} = 10^{16}: x = 8 ln 10.
        {"an exponential against 10^16", u"\\exp{2x}=10^{16}"_qs, {8 * std::log(10.0)}},
        {"e^{3x} = 10^{100}", u"e^{3x}=10^{100}"_qs, {100 * std::log(10.0) / 3}},
        {"2^x = 10^{25}", u"2^{x}=10^{25}"_qs, {25 * std::log2(10.0)}},
        {"cosh x = 10^{30}", u"\\cosh(x)=10^{30}"_qs, {-std::acosh(1e30), std::acosh(1e30)}},
        {"sinh x = -10^{40}", u"\\sinh(x)=-10^{40}"_qs, {-std::asinh(1e40)}},
        {"a large linear side", u"10^{20}\\sin(x)=10^{20}\\cdot0.5"_qs,
         inInterval(everyPeriod(pi / 6, 2 * pi) + everyPeriod(5 * pi / 6, 2 * pi))},
        // Poles and jumps change sign without a root, however large the sides.
        {"a pole of a large side", u"\\frac{10^{20}}{x-0.0012}=0"_qs, {}},
        {"a jump of a large side", u"\\frac{10^{20}(x-0.0012)}{|x-0.0012|}=0"_qs, {}},
    });
}

TEST(NumericSearch, TwoRootsInOneCellAreBothFound) {
    // cos(x-2) = 1-10^{-7} at x = 2 + 2πk ± acos(1-10^{-7}): pairs 0.00089 apart.
    const double a = std::acos(1 - 1e-7);
    const double b = std::acos(1 - 1e-9);
    const double c = std::asin(1 - 1e-8);
    expectRootRows({
        {"cos(x-2) = 1-10^{-7}", u"\\cos(x-2)=1-10^{-7}"_qs,
         inInterval(everyPeriod(2 - a, 2 * pi) + everyPeriod(2 + a, 2 * pi))},
        {"cos(3x) = 1-10^{-9}", u"\\cos(3x)=1-10^{-9}"_qs,
         inInterval(everyPeriod(-b / 3, 2 * pi / 3) + everyPeriod(b / 3, 2 * pi / 3))},
        {"sin x = 1-10^{-8}", u"\\sin(x)=1-10^{-8}"_qs,
         inInterval(everyPeriod(c, 2 * pi) + everyPeriod(pi - c, 2 * pi))},
    });
    EXPECT_EQ(numericRoots(u"x"_qs, parseEquationLine(u"\\cos(x-2)=1-10^{-7}"_qs)).size(), 64);
}

TEST(NumericSearch, ARootBesideTheEdgeOfTheDomainIsFound) {
    expectRootRows({
        // log10(1.5x) = -3: x = 10^{-3}/1.5, beside x ≤ 0 where the logarithm is undefined.
        {"a logarithm beside 0", u"\\log(\\tfrac{3}{2}x)=-3"_qs, {1e-3 / 1.5}},
        {"a logarithm to the left of 0", u"\\ln(-x)=-30"_qs, {-std::exp(-30.0)}},
        {"a logarithm beside 2", u"\\ln(x-2)=-20"_qs, {2 + std::exp(-20.0)}},
        {"a root beside π", u"\\sqrt{x-\\pi}=10^{-4}"_qs, {pi + 1e-8}},
        {"a root at its own edge", u"\\sqrt{x-0.0012}=0"_qs, {0.0012}},
        {"a pole beside the edge", u"\\frac{1}{\\sqrt{x+0.0031}}=10^{5}"_qs, {-0.0031 + 1e-10}},
        // x^{160000} overflows one grid step past its roots ±2^{1/160000}.
        {"an overflow beside the roots",
         u"(((x^{20})^{20})^{20})^{20}=2"_qs,
         {-std::pow(2.0, 1.0 / 160000), std::pow(2.0, 1.0 / 160000)}},
    });
    // An edge in every cell and no root (ln(sin x) ≤ 0 < 1 + sin²x): each edge is approached
    // cheaply, and the search does not give up.
    EXPECT_EQ(solveEquationSafely(u"\\ln(\\sin(629x))=1+\\sin(x)^{2}"_qs).note, kNoSolution);
}

// The first 21 roots of high-frequency equations, closed forms from their own identities.
struct HighFrequencyRow {
    const char* name;
    QString text;
    QList<double> first;  // at least 21
};

std::vector<HighFrequencyRow> highFrequencyRows() {
    const double omega = 628.3185307179586;
    // √2·sin(300x + π/4) = 0.5.
    const double s = std::asin(0.5 / std::sqrt(2.0));
    // Σ_{k=1}^{39} sin(kx) = sin(39x/2)·sin(20x)/sin(x/2): zero at 2πm/39 and πm/20.
    QList<double> sine39 = everyPeriod(0, 2 * pi / 39) + everyPeriod(0, pi / 20);
    std::sort(sine39.begin(), sine39.end());
    sine39.erase(std::unique(sine39.begin(), sine39.end(),
                             [](double a, double b) { return std::fabs(a - b) < 1e-9; }),
                 sine39.end());
    QStringList sines;
    for (int k = 1; k <= 39; ++k) {
        sines.append(u"\\sin("_qs + QString::number(k) + u"x)"_qs);
    }
    return {
        {"sin(629x)", u"\\sin(629x)=0"_qs, everyPeriod(0, pi / 629)},
        {"cos(200πx)", u"\\cos(628.3185307179586x)=0"_qs, everyPeriod(pi / 2 / omega, pi / omega)},
        {"sin(300x)+cos(300x)", u"\\sin(300x)+\\cos(300x)=0.5"_qs,
         inInterval(everyPeriod((s - pi / 4) / 300, 2 * pi / 300) +
                    everyPeriod((pi - s - pi / 4) / 300, 2 * pi / 300))},
        {"39 sines", sines.join(u'+') + u"=0"_qs, sine39},
    };
}

TEST(NumericSearch, HighFrequencyEquationsShowTheirFirstTwentyRoots) {
    for (const HighFrequencyRow& row : highFrequencyRows()) {
        SCOPED_TRACE(row.name);
        const SolveResult r = solveEquationSafely(row.text);
        EXPECT_EQ(r.error, std::nullopt);
        EXPECT_EQ(r.answers, shown(row.first));
        EXPECT_EQ(r.note, kNumericNote + u' ' + kFirst20);
        ASSERT_EQ(r.steps.size(), 1);
        EXPECT_EQ(r.steps[0].text, kStep);
        const NumericRoots found = searchNumericRoots(u"x"_qs, parseEquationLine(row.text), 21);
        EXPECT_FALSE(found.complete);
        ASSERT_GE(found.roots.size(), 21);
        expectRootsNear(found.roots.mid(0, 21), row.first.mid(0, 21));
    }
}

// The sawtooth Σ sin(kx)/k has no closed form for its roots: each shown root is checked
// against the sum evaluated here, and a dense scan between them finds no root missed.
TEST(NumericSearch, TheThirtyTermSawtoothShowsItsFirstTwentyRoots) {
    QStringList terms;
    for (int k = 1; k <= 30; ++k) {
        terms.append(u"\\frac{\\sin("_qs + QString::number(k) + u"x)}{"_qs + QString::number(k) +
                     u'}');
    }
    const QString text = terms.join(u'+') + u"=0.5"_qs;
    const auto sawtooth = [](double x) {
        double sum = 0;
        for (int k = 1; k <= 30; ++k) {
            sum += std::sin(k * x) / k;
        }
        return sum - 0.5;
    };
    const SolveResult r = solveEquationSafely(text);
    ASSERT_EQ(r.answers.size(), 20);
    EXPECT_EQ(r.note, kNumericNote + u' ' + kFirst20);
    const NumericRoots found = searchNumericRoots(u"x"_qs, parseEquationLine(text), 21);
    ASSERT_EQ(found.roots.size(), 21);
    EXPECT_EQ(r.answers, shown(found.roots));
    for (const double root : found.roots) {
        EXPECT_LT(std::fabs(sawtooth(root)), 1e-12) << root;
        EXPECT_LT(sawtooth(root - 1e-7) * sawtooth(root + 1e-7), 0) << root;
    }
    int crossings = 0;
    const double step = 5e-4;
    for (int i = 0; - 100 + i * step < found.roots.last(); ++i) {
        crossings += sawtooth(-100 + i * step) * sawtooth(-100 + (i + 1) * step) < 0;
    }
    EXPECT_EQ(crossings, 21);
}

// Generated equations of each kind, fixed seed: every root the search keeps is a known
// root, and every known root is kept.
TEST(NumericSearch, GeneratedEquationsKeepEveryKnownRoot) {
    std::mt19937 random(94);
    const auto uniform = [&random](double lo, double hi, int decimals) {
        const double v = std::uniform_real_distribution<double>(lo, hi)(random);
        return QString::number(v, 'f', decimals);
    };
    std::vector<RootsRow> rows;
    for (int i = 0; i < 4; ++i) {
        // A damped sine: sin(a(x-b))·e^{-c x^2} = 0 at b + kπ/a.
        const QString a = uniform(0.5, 2, 2);
        const QString b = uniform(0, 1, 3);
        const QString c = uniform(0.5, 3, 1);
        rows.push_back({"a damped sine",
                        u"\\sin("_qs + a + u"(x-"_qs + b + u"))\\cdot e^{-"_qs + c + u"x^{2}}=0"_qs,
                        everyPeriod(b.toDouble(), pi / a.toDouble())});
    }
    for (int i = 0; i < 4; ++i) {
        // A scaled exponential: 10^{p}e^{kx} = 10^{q} at (q - p) ln 10 / k, kept inside
        // [-90, 90].
        const QString k = uniform(1, 3, 2);
        const int q = std::uniform_int_distribution<int>(-40, 40)(random);
        const double target = std::uniform_real_distribution<double>(-90, 90)(random);
        const int p = q - int(target * k.toDouble() / std::log(10.0));
        rows.push_back({"a scaled exponential",
                        u"10^{"_qs + QString::number(p) + u"}e^{"_qs + k + u"x}=10^{"_qs +
                            QString::number(q) + u'}',
                        {(q - p) * std::log(10.0) / k.toDouble()}});
    }
    for (int i = 0; i < 4; ++i) {
        // A near touch: cos(a(x-b)) = 1-10^{-t} at b + (2πk ± acos(1-10^{-t}))/a.
        const QString a = uniform(0.5, 2, 2);
        const QString b = uniform(0, 1, 3);
        const int t = std::uniform_int_distribution<int>(7, 9)(random);
        const double d = std::acos(1 - std::pow(10.0, -t)) / a.toDouble();
        const double period = 2 * pi / a.toDouble();
        rows.push_back(
            {"a near touch",
             u"\\cos("_qs + a + u"(x-"_qs + b + u"))=1-10^{-"_qs + QString::number(t) + u'}',
             inInterval(everyPeriod(b.toDouble() - d, period) +
                        everyPeriod(b.toDouble() + d, period))});
    }
    for (int i = 0; i < 4; ++i) {
        // A logarithm beside its edge: ln(s(x-c)) = -t at c + e^{-t}/s.
        const QString s = uniform(1, 3, 2);
        const QString c = uniform(-90, 90, 4);
        const int t = std::uniform_int_distribution<int>(5, 20)(random);
        rows.push_back({"a logarithm beside its edge",
                        u"\\ln("_qs + s + u"(x-("_qs + c + u")))=-"_qs + QString::number(t),
                        {c.toDouble() + std::exp(-t) / s.toDouble()}});
    }
    for (const RootsRow& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        expectRootsNear(numericRoots(u"x"_qs, parseEquationLine(row.text)), row.roots);
        EXPECT_EQ(solveEquationSafely(row.text).answers, shown(row.roots));
    }
}

}  // namespace numeric_search_test
}  // namespace
}  // namespace velnor
