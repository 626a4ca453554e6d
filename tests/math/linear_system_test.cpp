#include "math/linear_system.h"
#include "math/equation_solver.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

const QString kNonLinear = QStringLiteral("الأنظمة غير الخطية غير مدعومة بعد.");
const QString kCouldNotSolve = QStringLiteral("تعذّر حل هذه المعادلة.");

TEST(LinearSystem, StepsShowTheMatrixAndAnswersAreExact) {
    const SolveResult r = solveEquationSafely(u"x+y=3\\\\x-y=1"_qs);
    ASSERT_EQ(r.steps.size(), 3);
    EXPECT_EQ(r.steps[0].text, u"نكتب النظام على صورة مصفوفات AX = B:"_qs);
    EXPECT_EQ(r.steps[1].latex,
              u"\\begin{bmatrix}1 & 1 \\\\ 1 & -1\\end{bmatrix}\\begin{bmatrix}x \\\\ "
              u"y\\end{bmatrix}=\\begin{bmatrix}3 \\\\ 1\\end{bmatrix}"_qs);
    EXPECT_EQ(r.steps[2].text, u"نطبّق طريقة الحذف (غاوس–جوردان)."_qs);
    EXPECT_EQ(r.answers, (QList<QString>{u"x=2"_qs, u"y=1"_qs}));
    EXPECT_FALSE(r.note);

    const SolveResult sorted = solveEquationSafely(u"y+x=1;\\alpha=2;x-y=0"_qs);
    EXPECT_EQ(sorted.steps[1].latex,
              u"\\begin{bmatrix}0 & 1 & 1 \\\\ 1 & 0 & 0 \\\\ 0 & 1 & -1\\end{bmatrix}"
              u"\\begin{bmatrix}\\alpha \\\\ x \\\\ y\\end{bmatrix}=\\begin{bmatrix}1 \\\\ 2 "
              u"\\\\ 0\\end{bmatrix}"_qs);
    EXPECT_EQ(sorted.answers, (QList<QString>{u"\\alpha=2"_qs, u"x=\\frac{1}{2}\\approx 0.5"_qs,
                                              u"y=\\frac{1}{2}\\approx 0.5"_qs}));
}

TEST(LinearSystem, AnswersForEveryKindOfSystem) {
    const QString infinite = u"عدد لا نهائي من الحلول؛ المتغيّرات الحرّة: "_qs;
    struct Row {
        QString text;
        QStringList answers;
        std::optional<QString> note;
    };
    const Row rows[] = {
        {u"2x+y=1;x+y=1"_qs, {u"x=0"_qs, u"y=1"_qs}, std::nullopt},
        {u"3x=1;y=2"_qs, {u"x=\\frac{1}{3}\\approx 0.333333"_qs, u"y=2"_qs}, std::nullopt},
        {u"x+y=2;2x+2y=4"_qs, {u"x=2-y"_qs}, infinite + u"y"_qs},
        {u"x-y=0;2x-2y=0"_qs, {u"x=y"_qs}, infinite + u"y"_qs},
        {u"x+2y-z=0;2x+4y-2z=0"_qs, {u"x=-2y+z"_qs}, infinite + u"y، z"_qs},
        {u"x+y=1;x+y=2"_qs, {}, u"لا يوجد حل: النظام متناقض."_qs},
        {u"x+y=2;x-y=0;2x=2"_qs, {u"x=1"_qs, u"y=1"_qs}, std::nullopt},
        {u"x+y=2;x-y=0;2x=3"_qs, {}, u"لا يوجد حل: النظام متناقض."_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const SolveResult r = solveEquationSafely(row.text);
        EXPECT_FALSE(r.error);
        EXPECT_EQ(r.steps.size(), 3);
        EXPECT_EQ(r.answers, QList<QString>(row.answers));
        EXPECT_EQ(r.note, row.note);
    }
}

TEST(LinearSystem, FailuresCarryTheirTextAndNothingElse) {
    QString manyLines;
    for (int i = 1; i <= 51; ++i) {
        manyLines += u"x_{"_qs + QString::number(i) + u"}=1;"_qs;
    }
    QString manyUnknowns = u"x_{1}=1;"_qs;
    for (int i = 1; i <= 51; ++i) {
        manyUnknowns += u"+x_{"_qs + QString::number(i) + u'}';
    }
    manyUnknowns += u"=0"_qs;
    QString fifty;
    for (int i = 1; i <= 50; ++i) {
        fifty += u"x_{"_qs + QString::number(i) + u"}=1;"_qs;
    }
    struct Row {
        QString text;
        QString error;
    };
    const Row rows[] = {
        {u"xy=1;x+y=2"_qs, kNonLinear},
        {u"x^2+y=1;x-y=0"_qs, kNonLinear},
        {u"x+y=1;\\sin(x)=0"_qs, kNonLinear},
        {u"(v+w+x+y+z)^{15}(v+w+x+y+z)^{15}=1\\\\x=1"_qs, kNonLinear},
        {u"x+y;x-y=0"_qs, u"كل سطر في النظام يجب أن يحوي علامة =."_qs},
        {u"1=1;2=2"_qs, u"تعذّر فهم المعادلة. راجع الأقواس والرموز."_qs},
        {u"x=1;y=="_qs, u"في السطر الواحد علامة = واحدة فقط."_qs},
        {manyLines, kCouldNotSolve},
        {manyUnknowns, kCouldNotSolve},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.left(60).toStdString());
        const SolveResult r = solveEquationSafely(row.text);
        EXPECT_EQ(r.error, row.error);
        EXPECT_TRUE(r.steps.isEmpty());
        EXPECT_TRUE(r.answers.isEmpty());
        EXPECT_FALSE(r.note);
    }
    // Fifty equations are still solved.
    EXPECT_EQ(solveEquationSafely(fifty).answers.size(), 50);
}

}  // namespace
}  // namespace velnor
