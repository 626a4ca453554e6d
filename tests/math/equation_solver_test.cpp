#include "math/equation_solver.h"

#include "math/solver_texts.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace velnor {
namespace {

const QString kUndefined = QStringLiteral("قيمة العبارة غير معرّفة.");
using test::kFirst20;
using test::kNoSolution;
using test::kNumericNote;
const QString kTrue = QStringLiteral("العبارة صحيحة.");
const QString kFalse = QStringLiteral("العبارة خاطئة.");
const QString kCannotSolve = QStringLiteral("تعذّر حل هذه المعادلة.");

struct SolveRow {
    QString text;
    QStringList answers;
    std::optional<QString> note;
    std::optional<QString> error;
};

void expectRows(std::initializer_list<SolveRow> rows) {
    for (const SolveRow& row : rows) {
        SCOPED_TRACE(row.text.left(80).toStdString());
        const SolveResult r = solveEquationSafely(row.text);
        EXPECT_EQ(r.answers, QList<QString>(row.answers));
        EXPECT_EQ(r.note, row.note);
        EXPECT_EQ(r.error, row.error);
        if (r.error) {
            EXPECT_TRUE(r.steps.isEmpty());
        }
    }
}

// An answer is put back into the equation's text, so the parser reads the names it gives.
TEST(SolverEntry, NamesRootsAsTheParserReadsThem) {
    struct Row {
        QString text;
        QStringList answers;
        QSet<QString> names;
    };
    const Row rows[] = {
        {u"\\alpha^2-4=0"_qs,
         {u"\\alpha_{1}=-2"_qs, u"\\alpha_{2}=2"_qs},
         {u"alpha_1"_qs, u"alpha_2"_qs}},
        {u"x_{}^2=4"_qs, {u"x_{1}=-2"_qs, u"x_{2}=2"_qs}, {u"x_1"_qs, u"x_2"_qs}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const SolveResult r = solveEquationSafely(row.text);
        EXPECT_EQ(r.answers, QList<QString>(row.answers));
        QSet<QString> names;
        for (const QString& answer : r.answers) {
            try {
                collectVariables(*parseEquationLine(answer).left, names);
            } catch (const SolverError& e) {
                ADD_FAILURE() << answer.toStdString() << ": " << e.what();
            }
        }
        EXPECT_EQ(names, row.names);
    }
}

TEST(SolverEntry, EvaluatesAndJudgesStatements) {
    expectRows({
        {u"2+3"_qs, {u"5"_qs}, {}, {}},
        {u"1/3"_qs, {u"\\frac{1}{3}\\approx 0.333333"_qs}, {}, {}},
        {u"\\sqrt{2}"_qs, {u"\\approx 1.41421"_qs}, {}, {}},
        {u"\\frac{1}{0}"_qs, {}, {}, kUndefined},
        {u"2+2=4"_qs, {u"4=4"_qs}, kTrue, {}},
        {u"1=2"_qs, {u"1\\neq2"_qs}, kFalse, {}},
        {u"0.1+0.2=0.3"_qs, {u"0.3=0.3"_qs}, kTrue, {}},
        {u"\\sin(0)=0"_qs, {u"0=0"_qs}, kTrue, {}},
        {u"\\pi=3.14159265358979"_qs, {u"3.14159=3.14159"_qs}, kTrue, {}},
        // Exact sides are compared exactly, not within the tolerance, and shown exactly when
        // their rounded texts would read alike.
        {u"2^{53}+1=2^{53}"_qs, {u"9007199254740993\\neq9007199254740992"_qs}, kFalse, {}},
        {u"10^{12}+1=10^{12}"_qs, {u"1000000000001\\neq1000000000000"_qs}, kFalse, {}},
        {u"10^{12}+10^{6}=10^{12}"_qs, {u"1000001000000\\neq1000000000000"_qs}, kFalse, {}},
        {u"2^{-60}=2^{-60}+2^{-100}"_qs,
         {u"\\frac{1}{1152921504606846976}\\neq\\frac{1099511627777}{1267650600228229401496703205376}"_qs},
         kFalse,
         {}},
        {u"\\frac{1}{3}=0.333333"_qs, {u"\\frac{1}{3}\\neq\\frac{333333}{1000000}"_qs}, kFalse, {}},
        {u"1=1.5"_qs, {u"1\\neq1.5"_qs}, kFalse, {}},
        {u"\\frac{1}{0}=1"_qs, {}, {}, kUndefined},
        {u"\\frac{1}{0}=\\frac{1}{0}"_qs, {}, {}, kUndefined},
        {u"e^{1000}=e^{1000}"_qs, {}, {}, kUndefined},
        {u"((((((10^{20})^{20})^{20})^{20})^{20})^{20})^{20}"_qs, {}, {}, kUndefined},
    });
}

TEST(SolverEntry, ExactStatementsBeyondTheDoubleRangeAreJudgedExactly) {
    const QString big = u'1' + QString(400, u'0');
    const SolveResult same = solveEquationSafely(u"10^{400}=10^{400}"_qs);
    EXPECT_EQ(same.answers, QList<QString>{big + u'=' + big});
    EXPECT_EQ(same.note, kTrue);
    const SolveResult off = solveEquationSafely(u"(10^{20})^{20}+1=10^{400}"_qs);
    EXPECT_EQ(off.note, kFalse);
    // A power's size is judged by the bits it has: 2^{8000} has 8,001, within the cap.
    EXPECT_EQ(solveEquationSafely(u"2^{8000}=2^{8000}"_qs).note, kTrue);
    EXPECT_EQ(solveEquationSafely(u"2^{8000}+1=2^{8000}"_qs).note, kFalse);
    EXPECT_EQ(solveEquationSafely(u"2^{8191}=2^{8191}"_qs).note, kTrue);
    EXPECT_EQ(solveEquationSafely(u"2^{8192}=2^{8192}"_qs).error, kUndefined);
}

TEST(SolverEntry, CleansSplitsAndDispatches) {
    expectRows({
        {u"x+1"_qs, {}, {}, u"اكتب معادلة تحتوي على علامة = لأحلّها."_qs},
        {u"x+y=1"_qs,
         {},
         {},
         u"المعادلة فيها أكثر من مجهول. اكتب عدة معادلات، كل واحدة في سطر."_qs},
        {u"\\begin{cases}x+y=1\\\\x-y=0\\end{cases}"_qs,
         {u"x=\\frac{1}{2}\\approx 0.5"_qs, u"y=\\frac{1}{2}\\approx 0.5"_qs},
         {},
         {}},
        {u"\\begin{aligned}x&=1\\\\y&=2\\end{aligned}"_qs, {u"x=1"_qs, u"y=2"_qs}, {}, {}},
        {u"  x\\;+\\,1\\!=\\:3\\ +\\ 0 "_qs, {u"x=2"_qs}, {}, {}},
        {u"\\;"_qs, {}, {}, test::kGeneric},
        {u"   "_qs, {}, {}, test::kGeneric},
        {u";;\\\\"_qs, {}, {}, test::kGeneric},
        // Every line is parsed before solving: the bad second line is reported.
        {u"x=1;y=)"_qs, {}, {}, test::kGeneric},
        {u"x^{2}=\\frac{1}{0}"_qs, {}, kNoSolution, {}},
        {u"x=1;"_qs + QString(kMaxEquationLength, u' '), {}, {}, test::kGeneric},
    });
}

TEST(SolverEntry, NumericRootsAreFoundAndShown) {
    const QString digits(3000, u'7');
    expectRows({
        {u"2^x=8"_qs, {u"x=3"_qs}, kNumericNote, {}},
        {u"|x|=-1"_qs, {}, kNoSolution, {}},
        {u"1/x=0"_qs, {}, kNoSolution, {}},
        {u"x="_qs + digits, {}, kNoSolution, {}},
        // Each of these found nothing, or lost a root, before the search was mended.
        {u"e^{x+100}=1"_qs, {u"x=-100"_qs}, kNumericNote, {}},
        {u"e^{x-100}=1"_qs, {u"x=100"_qs}, kNumericNote, {}},
        {u"\\sqrt{x}=0"_qs, {u"x=0"_qs}, kNumericNote, {}},
        {u"x^{1000000}=1"_qs, {u"x_{1}=-1"_qs, u"x_{2}=1"_qs}, kNumericNote, {}},
    });

    const SolveResult sine = solveEquationSafely(u"\\sin(x)=0.5"_qs);
    ASSERT_EQ(sine.answers.size(), 20);
    EXPECT_EQ(sine.answers.front(), u"x_{1}\\approx -97.913"_qs);
    EXPECT_EQ(sine.note, kNumericNote + u' ' + kFirst20);
    ASSERT_EQ(sine.steps.size(), 1);
    EXPECT_EQ(sine.steps[0].text, u"المعادلة ليست كثيرة حدود، فنبحث عن جذورها عددياً."_qs);
}

TEST(SolverEntry, NumericRootsSatisfyTheEquation) {
    struct Case {
        QString line;
        std::function<double(double)> f;
        qsizetype count;
    };
    const Case cases[] = {
        {u"2^x=8"_qs, [](double x) { return std::pow(2, x) - 8; }, 1},
        {u"\\sin(x)=0.5"_qs, [](double x) { return std::sin(x) - 0.5; }, 63},
        {u"\\tan(x)=1"_qs, [](double x) { return std::tan(x) - 1; }, 64},
        // Touches zero without crossing: 32 maxima of sin in [-100, 100], 31 of cos.
        {u"\\sin(x)=1"_qs, [](double x) { return std::sin(x) - 1; }, 32},
        {u"\\cos(x)=1"_qs, [](double x) { return std::cos(x) - 1; }, 31},
        {u"(x-1)^{2}\\cdot\\cos(0)+\\sin(0)=\\ln(1)"_qs, [](double x) { return (x - 1) * (x - 1); },
         1},
        {u"|x-1|=0"_qs, [](double x) { return std::fabs(x - 1); }, 1},
        // Beside each: a touch that misses zero by less than the old tolerance of 1e-6.
        {u"\\sin(x)=1.0000005"_qs, [](double x) { return std::sin(x) - 1.0000005; }, 0},
        {u"\\cos(x)=1.0000009"_qs, [](double x) { return std::cos(x) - 1.0000009; }, 0},
        {u"(x-1)^{2}\\cdot\\cos(0)=-0.0000005"_qs,
         [](double x) { return (x - 1) * (x - 1) + 0.0000005; }, 0},
        {u"|x-1|=-0.0000005"_qs, [](double x) { return std::fabs(x - 1) + 0.0000005; }, 0},
        // Touches in the first and the last cell of the grid, and just outside it.
        {u"\\sqrt{(x+99.998)^{4}}=0"_qs, [](double x) { return std::pow(x + 99.998, 2); }, 1},
        {u"\\sqrt{(x-99.998)^{4}}=0"_qs, [](double x) { return std::pow(x - 99.998, 2); }, 1},
        {u"\\sqrt{(x+100.001)^{4}}=0"_qs, [](double x) { return std::pow(x + 100.001, 2); }, 0},
        {u"\\sqrt{(x-100.001)^{4}}=0"_qs, [](double x) { return std::pow(x - 100.001, 2); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QList<double> roots = numericRoots(u"x"_qs, parseEquationLine(c.line));
        EXPECT_EQ(roots.size(), c.count);
        for (qsizetype i = 0; i < roots.size(); ++i) {
            EXPECT_LT(std::fabs(c.f(roots[i])), 1e-6) << roots[i];
            if (i > 0) {
                EXPECT_GT(roots[i] - roots[i - 1], 1e-6);
            }
        }
    }
}

// Through the entry: a touch is kept at rounding level only, and a polynomial's double
// root is exact whatever the numeric search would say.
TEST(SolverEntry, TouchingRootsAreKeptOnlyWhereTheyAreReached) {
    expectRows({
        {u"\\sin(x)=1.0000005"_qs, {}, kNoSolution, {}},
        {u"\\cos(x)=1.0000009"_qs, {}, kNoSolution, {}},
        {u"|x-1|=0"_qs, {u"x=1"_qs}, kNumericNote, {}},
        {u"|x-1|=-0.0000005"_qs, {}, kNoSolution, {}},
        {u"\\sqrt{(x+99.998)^{4}}=0"_qs, {u"x\\approx -99.998"_qs}, kNumericNote, {}},
        {u"\\sqrt{(x-99.998)^{4}}=0"_qs, {u"x\\approx 99.998"_qs}, kNumericNote, {}},
        {u"x^2=0"_qs, {u"x=0"_qs}, {}, {}},
        {u"(x-1)^2=0"_qs, {u"x=1"_qs}, {}, {}},
        {u"(x-1)^2=-0.0000005"_qs,
         {u"x=1\\pm \\frac{1}{2000}\\sqrt{2} i"_qs, u"x\\approx 1\\pm 0.000707107\\,i"_qs},
         {},
         {}},
    });
    const SolveResult cosine = solveEquationSafely(u"\\cos(x)=1"_qs);
    ASSERT_EQ(cosine.answers.size(), 20);
    EXPECT_EQ(cosine.answers.front(), u"x_{1}\\approx -94.2478"_qs);
    EXPECT_EQ(cosine.note, kNumericNote + u' ' + kFirst20);
}

// A double holds an integer's parity only up to 2^53, and nothing past its range: what it
// would misread is refused rather than answered wrongly.
TEST(SolverEntry, ConstantsADoubleCannotHoldAreRefused) {
    expectRows({
        // 10^{23}-1 is odd; as a double it is 10^{23}, even, and -1 was taken for a root.
        {u"x^{99999999999999999999999}=1"_qs, {}, {}, kCannotSolve},
        {u"x^{2^{53}+1}=1"_qs, {}, {}, kCannotSolve},
        {u"x^{-2^{60}}=1"_qs, {}, {}, kCannotSolve},
        {u"x^{e^{40}}=1"_qs, {}, {}, kCannotSolve},
        // 2^{53} itself is held exactly, and so is the parity of an odd power below it.
        {u"x^{2^{53}}=1"_qs, {u"x_{1}=-1"_qs, u"x_{2}=1"_qs}, kNumericNote, {}},
        {u"x^{1000001}=-1"_qs, {u"x=-1"_qs}, kNumericNote, {}},
        // The root is 9.98, but both sides are ∞ as doubles.
        {u"x^{1000}=10^{999}"_qs, {}, {}, kCannotSolve},
        {u"\\sin(x)+10^{999}-10^{999}=0"_qs, {}, {}, kCannotSolve},
        // Undefined, not too large: still no solution.
        {u"x^{1000}=\\frac{1}{0}"_qs, {}, kNoSolution, {}},
    });
}

// Past the double range a coefficient or root was shown as "?".
TEST(SolverEntry, NoAnswerIsShownAsAQuestionMark) {
    const QString big = u"(10^{20})^{20}"_qs;
    expectRows({
        {u"x^3=10^{999}"_qs, {}, {}, kCannotSolve},
        {u"x^3="_qs + big, {}, {}, kCannotSolve},
        {u"x^4+x="_qs + big, {}, {}, kCannotSolve},
        // Finite coefficients whose roots (about 10^{60}) overflow inside the iteration.
        {u"x^5+x+1=(10^{20})^{15}"_qs, {}, {}, kCannotSolve},
        // An exact answer stands without its approximation.
        {u"3x="_qs + big, {u"x=\\frac{1"_qs + QString(400, u'0') + u"}{3}"_qs}, {}, {}},
        // 10^{350}·√3 is exact, and past the double range as a decimal.
        {u"x^2=3((10^{20})^{5})^{7}"_qs,
         {u"x=\\pm 1"_qs + QString(350, u'0') + u"\\sqrt{3}"_qs},
         {},
         {}},
        {u"x^2+2x+1=-3((10^{20})^{5})^{7}"_qs,
         {u"x=-1\\pm 1"_qs + QString(350, u'0') + u"\\sqrt{3} i"_qs},
         {},
         {}},
    });
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

QString nestedPowers(const QString& inner, int levels) {
    QString text = inner;
    for (int i = 0; i < levels; ++i) {
        text = u'(' + text + u")^{20}"_qs;
    }
    return text;
}

// A cosine that crosses zero in every cell of the grid, beside a long expression in x times
// zero, `length` characters in all: each cell's bisection evaluated the whole tree.
QString fastCosineBesideZero(qsizetype length) {
    QString text = u"\\cos(628.3185307179586x)+0\\cdot(x"_qs;
    const QString term = u"+\\sin(x)^{2}"_qs;
    while (text.size() + term.size() <= length - 3) {
        text += term;
    }
    text += QString(length - 3 - text.size(), u' ');
    return text + u")=0"_qs;
}

TEST(SolverEntry, HostileTextsEndInTheirTextsThroughTheWholeEntry) {
    const QString digits(3000, u'7');
    const QString unknowns = u"المعادلة فيها أكثر من مجهول. اكتب عدة معادلات، كل واحدة في سطر."_qs;
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> error;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {"nested powers of ten", nestedPowers(u"10^{20}"_qs, 6), kUndefined, {}},
        {"a tower of powers", u"10^{10^{10}}"_qs, kUndefined, {}},
        {"a tower in a statement", u"10^{10^{10}}=1"_qs, kUndefined, {}},
        // x^{160000} overflows one grid step past its roots: found toward the overflow.
        {"nested powers of x", nestedPowers(u"x^{20}"_qs, 3) + u"=2"_qs, {}, kNumericNote},
        {"x^{8000}", nestedPowers(u"x^{20}"_qs, 2) + u"=2"_qs, {}, kNumericNote},
        {"a 3000-digit number", u"x="_qs + digits, {}, kNoSolution},
        {"a 3000-digit divisor", u"x/"_qs + digits + u"=1"_qs, {}, kNoSolution},
        {"a product past the pair cap", u"(a+b+c+1)^{13}(x+y+z+1)^{13}=1"_qs, unknowns, {}},
        // Once seconds and minutes of bisection: the search stops at its first 21 roots.
        {"a fast cosine, 435 characters",
         fastCosineBesideZero(435),
         {},
         kNumericNote + u' ' + kFirst20},
        {"a fast cosine, 3736 characters",
         fastCosineBesideZero(3736),
         {},
         kNumericNote + u' ' + kFirst20},
        {"a sum of 300 sines",
         u"\\sin(x)"_qs + u"+\\sin(x)"_qs.repeated(299) + u"=1"_qs,
         kCannotSolve,
         {}},
        {"150 nested sines",
         u"\\sin("_qs.repeated(150) + u'x' + QString(150, u')') + u"=0"_qs,
         {},
         kNumericNote + u' ' + kFirst20},
        {"1999 brackets", QString(1999, u'(') + u'x' + QString(1999, u')'), test::kGeneric, {}},
        {"a 100000-character text", QString(100000, u'1'), test::kGeneric, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SolveResult r = solveEquationSafely(c.text);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.note, c.note);
    }
}

}  // namespace
}  // namespace velnor
