#include "math/equation_solver.h"

#include "math/solver_texts.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace velnor {
namespace {

const QString kUndefined = QStringLiteral("قيمة العبارة غير معرّفة.");
const QString kNoSolution = QStringLiteral("لم يُعثر على حل ضمن المجال [-100, 100].");
const QString kNumericNote = QStringLiteral("حل عددي تقريبي ضمن المجال [-100, 100].");
const QString kFirst20 = QStringLiteral("عُرضت أول 20 قيمة فقط.");
const QString kTrue = QStringLiteral("العبارة صحيحة.");
const QString kFalse = QStringLiteral("العبارة خاطئة.");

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
        // Touches zero without crossing: 32 maxima of sin in [-100, 100].
        {u"\\sin(x)=1"_qs, [](double x) { return std::sin(x) - 1; }, 32},
        {u"(x-1)^{2}\\cdot\\cos(0)+\\sin(0)=\\ln(1)"_qs, [](double x) { return (x - 1) * (x - 1); },
         1},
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
        // x^{160000} overflows one grid step past its root: no usable sign change.
        {"nested powers of x", nestedPowers(u"x^{20}"_qs, 3) + u"=2"_qs, {}, kNoSolution},
        {"x^{8000}", nestedPowers(u"x^{20}"_qs, 2) + u"=2"_qs, {}, kNumericNote},
        {"a 3000-digit number", u"x="_qs + digits, {}, kNoSolution},
        {"a 3000-digit divisor", u"x/"_qs + digits + u"=1"_qs, {}, kNoSolution},
        {"a product past the pair cap", u"(a+b+c+1)^{13}(x+y+z+1)^{13}=1"_qs, unknowns, {}},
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
