/*
 * Checks the strings that solver results turn into: plain numbers, exact fractions, polynomials,
 * variable names and solution steps. Tables of input and expected text drive the number and
 * polynomial tests, with a trace that names the failing row. Whole strings are compared, so a
 * changed sign, brace or space fails here.
 */
#include "math/solver_latex.h"

#include "math/test_fractions.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

using test::frac;

TEST(FormatSolverNumber, SixSignificantDigitsShortestText) {
    struct Row {
        double x;
        QString text;
    };
    // Rounding comes before the choice of notation: 1234567 becomes 1234570 and 999999.7 becomes
    // 1000000, both written out. 1e-6 still gets plain digits, while 1e-7 and 1e21 get a power of
    // ten. Negative zero loses its sign.
    const Row rows[] = {
        {2.0, u"2"_qs},
        {1.0 / 3, u"0.333333"_qs},
        {-2.5, u"-2.5"_qs},
        {1234567, u"1234570"_qs},
        {123456.4, u"123456"_qs},
        {1e-7, u"1\\times10^{-7}"_qs},
        {-2.5e-9, u"-2.5\\times10^{-9}"_qs},
        {1e-6, u"0.000001"_qs},
        {1.5e22, u"1.5\\times10^{22}"_qs},
        {1e21, u"1\\times10^{21}"_qs},
        {999999999999999999999.0, u"1\\times10^{21}"_qs},
        {1.234e300, u"1.234\\times10^{300}"_qs},
        {999999.7, u"1000000"_qs},
        {-0.0, u"0"_qs},
        {std::nan(""), u"?"_qs},
        {-HUGE_VAL, u"?"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(formatSolverNumber(row.x), row.text);
    }
}

TEST(FractionTexts, LatexApproxAndParentheses) {
    EXPECT_EQ(fractionLatex(Fraction(3)), u"3"_qs);
    EXPECT_EQ(fractionLatex(frac(-3, 4)), u"-\\frac{3}{4}"_qs);
    EXPECT_EQ(approxSuffix(Fraction(-3)), QString());
    EXPECT_EQ(approxSuffix(frac(1, 3)), u"\\approx 0.333333"_qs);
    // The sign decides on parentheses, not the fraction bar: -2 is wrapped and 3/4 stays bare.
    EXPECT_EQ(parenthesizedFraction(frac(-3, 4)), u"(-\\frac{3}{4})"_qs);
    EXPECT_EQ(parenthesizedFraction(Fraction(-2)), u"(-2)"_qs);
    EXPECT_EQ(parenthesizedFraction(frac(3, 4)), u"\\frac{3}{4}"_qs);
}

TEST(PolynomialLatex, HighestPowerFirstWithSigns) {
    struct Row {
        // The index is the power, so {-6, 0, 1/2, -1} means -6 + x²/2 - x³. Zero terms vanish, and
        // a factor of 1 or -1 shows only in the constant term.
        QList<Fraction> coefficients;
        QString name;
        QString text;
    };
    const Row rows[] = {
        // The power-2 term keeps its power, as the term rule says.
        {{Fraction(-6), Fraction(0), frac(1, 2), Fraction(-1)},
         u"x"_qs,
         u"-x^{3}+\\frac{1}{2}x^{2}-6"_qs},
        {{Fraction(0), Fraction(0)}, u"x"_qs, u"0"_qs},
        {{}, u"x"_qs, u"0"_qs},
        {{Fraction(1), Fraction(-1)}, u"x"_qs, u"-x+1"_qs},
        {{Fraction(0), Fraction(1)}, u"x"_qs, u"x"_qs},
        {{Fraction(-1)}, u"x"_qs, u"-1"_qs},
        {{frac(-1, 3), Fraction(2)}, u"alpha_1"_qs, u"2\\alpha_{1}-\\frac{1}{3}"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(polynomialLatex(row.coefficients, row.name), row.text);
    }
}

TEST(VariableLatex, GreekBaseAndSubscript) {
    // The first underscore alone splits base from subscript; later ones stay inside the braces.
    EXPECT_EQ(variableLatex(u"x_1_2"_qs), u"x_{1_2}"_qs);
    EXPECT_EQ(variableLatex(u"x_1"_qs), u"x_{1}"_qs);
    EXPECT_EQ(variableLatex(u"alpha"_qs), u"\\alpha"_qs);
    EXPECT_EQ(variableLatex(u"omega_3"_qs), u"\\omega_{3}"_qs);
    EXPECT_EQ(variableLatex(u"y"_qs), u"y"_qs);
}

TEST(SolveStep, HoldsExactlyOneOfTextAndLatex) {
    const SolveStep text = SolveStep::explanation(u"نص"_qs);
    const SolveStep latex = SolveStep::formula(u"x=1"_qs);
    EXPECT_TRUE(text.text && !text.latex);
    EXPECT_TRUE(latex.latex && !latex.text);
}

}  // namespace
}  // namespace velnor
