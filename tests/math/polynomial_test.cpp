/*
 * Checks exact polynomial arithmetic in two forms: a sparse one that maps monomial keys to
 * fractions, and a dense list of coefficients with the constant term first. The sparse tests
 * mostly send LaTeX text through the parser and toPolynomial, then compare the result as sorted
 * text or expect NotPolynomialError. The dense tests build inputs from chosen integer roots, so
 * the factors, root counts, quotients and common divisors are known beforehand. The cases share no
 * state and can run in any order.
 */
#include "math/polynomial.h"

#include "math/latex_parser.h"
#include "math/solver_error.h"
#include "math/test_fractions.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

// Takes a line without an equals sign, whose whole expression is read from the left side.
// Exceptions pass straight through, so callers can test for conversion errors here.
Polynomial convertLine(const QString& line) {
    return toPolynomial(*parseEquationLine(line).left);
}

using test::frac;

// Terms as "key=coefficient" texts, in key order, for readable comparisons.
QStringList termsOf(const Polynomial& p) {
    // The constant term has an empty key, so it prints as "=3/10" and sorts before terms with
    // variables. The zero polynomial gives an empty list.
    QStringList out;
    for (auto it = p.terms().begin(); it != p.terms().end(); ++it) {
        out << it.key() + u'=' + integerText(it.value().numerator()) + u'/' +
                   integerText(it.value().denominator());
    }
    return out;
}

TEST(ToPolynomial, ConvertsPolynomialExpressions) {
    struct Row {
        QString line;
        QStringList terms;
    };
    // Variables inside a key are sorted, which is why x·y and y·x must give the same text. In the
    // row with \frac, dividing by .5 doubles the coefficient, giving -2/1. Both x^0 and 0^0 count
    // as 1, so their sum is 2.
    const Row rows[] = {
        {u"x\\cdot y"_qs, {u"x:1,y:1=1/1"_qs}},
        {u"y\\cdot x"_qs, {u"x:1,y:1=1/1"_qs}},
        {u"0.1+0.2"_qs, {u"=3/10"_qs}},
        {u"x/2"_qs, {u"x:1=1/2"_qs}},
        {u"(x+1)(x-1)"_qs, {u"=-1/1"_qs, u"x:2=1/1"_qs}},
        {u"x-x"_qs, {}},
        {u"x^{20}"_qs, {u"x:20=1/1"_qs}},
        {u"x^{4/2}"_qs, {u"x:2=1/1"_qs}},
        {u"2^{-2}"_qs, {u"=1/4"_qs}},
        {u"x^0+0^0"_qs, {u"=2/1"_qs}},
        {u"-\\frac{x_1}{.5}y^3"_qs, {u"x_1:1,y:3=-2/1"_qs}},
        {u"\\alpha\\beta^2 2.50"_qs, {u"alpha:1,beta:2=5/2"_qs}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        EXPECT_EQ(termsOf(convertLine(row.line)), row.terms);
    }
}

TEST(ToPolynomial, RaisesForWhatIsNotAPolynomial) {
    // These lines must parse, since only the conversion error is accepted. \sqrt{4} and \sin(0)
    // are refused although their values are rational, and 2^{-21} shows that the exponent bound of
    // 20 also holds for plain numbers. The last exponent does not fit in 64 bits and must still
    // end in the same error.
    for (const QString& line :
         {u"2/x"_qs, u"x/(x+1)"_qs, u"x/0"_qs, u"x^{21}"_qs, u"x^{-21}"_qs, u"2^{-21}"_qs,
          u"x^{-2}"_qs, u"0^{-1}"_qs, u"x^{0.5}"_qs, u"x^{1/2}"_qs, u"x^y"_qs, u"\\sqrt{4}"_qs,
          u"|x|"_qs, u"e"_qs, u"\\pi"_qs, u"\\sin(0)"_qs, u"x^{99999999999999999999999}"_qs}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_THROW(convertLine(line), NotPolynomialError);
    }
}

TEST(ToPolynomial, TermLimitBoundsExpansion) {
    // A full expansion of n variables to the power k has C(k+n-1, n-1) terms. Five variables give
    // C(19,4) = 3876 at power 15 and C(20,4) = 4845 at power 16, so the limit lies between them.
    // Power 16 is within the exponent bound, so the term count is what decides.
    EXPECT_EQ(convertLine(u"(v+w+x+y+z)^{15}"_qs).size(), 3876);
    EXPECT_THROW(convertLine(u"(v+w+x+y+z)^{16}"_qs), NotPolynomialError);
    EXPECT_EQ(convertLine(u"(x+y+z+w)^{20}"_qs).size(), 1771);
}

TEST(ToPolynomial, ExponentCapAppliesPerVariable) {
    // 100 of x is the most; the sum is checked before the key is made.
    EXPECT_EQ(termsOf(convertLine(u"(x^{20})^5 y^{20}"_qs)), QStringList{u"x:100,y:20=1/1"_qs});
    EXPECT_THROW(convertLine(u"(x^{20})^5 x"_qs), NotPolynomialError);
}

TEST(Polynomial, OperationsKeepOnlyNonZeroTerms) {
    const Polynomial x = Polynomial::fromVariable(u"x"_qs);
    const Polynomial one = Polynomial::fromConstant(Fraction(1));
    EXPECT_EQ(Polynomial::fromConstant(Fraction(0)).size(), 0);
    // The difference has no terms at all, and such a polynomial still counts as constant.
    EXPECT_TRUE(x.subtract(x).isConstant());
    EXPECT_EQ(x.scale(Fraction(0)).size(), 0);
    EXPECT_EQ(termsOf(x.add(one).power(2)),
              (QStringList{u"=1/1"_qs, u"x:1=2/1"_qs, u"x:2=1/1"_qs}));
    EXPECT_EQ(x.add(one).power(0).constantTerm(), Fraction(1));
    EXPECT_FALSE(x.isConstant());
    EXPECT_EQ(x.add(one).constantTerm(), Fraction(1));
    // A missing constant term reads as zero.
    EXPECT_EQ(x.constantTerm(), Fraction(0));
    // Adjacent letters are separate factors, while a subscript belongs to its name, so b and b_2
    // are different variables.
    EXPECT_EQ(convertLine(u"ab+b_2c^2"_qs).variables(),
              (QSet<QString>{u"a"_qs, u"b"_qs, u"b_2"_qs, u"c"_qs}));
}

TEST(Polynomial, ParseMonomialKey) {
    EXPECT_TRUE(parseMonomialKey(QString()).isEmpty());
    const QMap<QString, qint64> parsed = parseMonomialKey(u"x:1,y_2:30"_qs);
    EXPECT_EQ(parsed, (QMap<QString, qint64>{{u"x"_qs, 1}, {u"y_2"_qs, 30}}));
}

TEST(FractionFromDecimal, ReadsPlainDecimalsOnly) {
    struct Row {
        QString text;
        std::optional<Fraction> value;
    };
    // At least one ASCII digit is needed, on either side of the point. Signs, exponents, a second
    // point and digits from other scripts yield no value.
    const Row rows[] = {
        {u"2.50"_qs, frac(5, 2)},  {u".5"_qs, frac(1, 2)},   {u"5."_qs, Fraction(5)},
        {u"007"_qs, Fraction(7)},  {u"."_qs, std::nullopt},  {u""_qs, std::nullopt},
        {u"1e5"_qs, std::nullopt}, {u"-1"_qs, std::nullopt}, {u"1.2.3"_qs, std::nullopt},
        {u"٣"_qs, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(fractionFromDecimal(row.text), row.value);
    }
}

// Dense coefficients of a product of (x − r) over the given integer roots.
Coefficients fromRoots(std::initializer_list<long> roots) {
    // Starts from the constant 1, so an empty root list gives the polynomial 1. Roots {2, 3} take
    // it from {1} to {-2, 1} and then to {6, -5, 1}, constant term first.
    Coefficients c{Fraction(1)};
    for (const long r : roots) {
        Coefficients next(c.size() + 1);
        for (qsizetype k = 0; k < c.size(); ++k) {
            // Multiplying by x moves a coefficient up one place, and multiplying by -r leaves it
            // in place. Both add into next, which relies on new fractions starting at zero.
            next[k + 1] = next[k + 1] + c[k];
            next[k] = next[k] - c[k] * Fraction(r);
        }
        c = next;
    }
    return c;
}

TEST(DensePolynomial, SquareFreeFactorsSplitByMultiplicity) {
    struct Row {
        const char* name;
        Coefficients c;
        QList<SquareFreeFactor> factors;
    };
    // Factors are expected by rising multiplicity, with absent multiplicities left out instead of
    // filled with 1.
    const Row rows[] = {
        // x²(x−1)³(x+2): one factor for each multiplicity, monic.
        {"mixed multiplicities",
         fromRoots({0, 0, 1, 1, 1, -2}),
         {{fromRoots({-2}), 1}, {fromRoots({0}), 2}, {fromRoots({1}), 3}}},
        // (x²−2)², irreducible over the rationals: the quadratic itself, twice.
        {"square of an irreducible quadratic",
         {Fraction(4), Fraction(0), Fraction(-4), Fraction(0), Fraction(1)},
         {{{Fraction(-2), Fraction(0), Fraction(1)}, 2}}},
        // 4x² − 4x + 1 = 4(x − 1/2)²: the lead stays outside.
        {"scaled square",
         {Fraction(1), Fraction(-4), Fraction(4)},
         {{{frac(-1, 2), Fraction(1)}, 2}}},
        // x³ − 2 has no repeated root; −3x³ + 6 is the same up to the lead.
        {"square-free",
         {Fraction(6), Fraction(0), Fraction(0), Fraction(-3)},
         {{{Fraction(-2), Fraction(0), Fraction(0), Fraction(1)}, 1}}},
        // (x − 3)⁴ skips multiplicities 1 to 3.
        {"only a fourth power", fromRoots({3, 3, 3, 3}), {{fromRoots({3}), 4}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QList<SquareFreeFactor> got = squareFreeFactors(row.c);
        // Stops the test on a wrong count, because the loop below indexes both lists by the same
        // position.
        ASSERT_EQ(got.size(), row.factors.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].coefficients, row.factors[i].coefficients) << i;
            EXPECT_EQ(got[i].multiplicity, row.factors[i].multiplicity) << i;
        }
    }
}

TEST(DensePolynomial, SturmCountsTheRealRoots) {
    struct Row {
        const char* name;
        Coefficients c;
        int real;
    };
    const Row rows[] = {
        {"cube root of two", {Fraction(-2), Fraction(0), Fraction(0), Fraction(1)}, 1},
        {"no real root", {Fraction(1), Fraction(0), Fraction(1)}, 0},
        {"three integers", fromRoots({1, 2, 3}), 3},
        {"twenty integers",
         fromRoots({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}), 20},
        // x⁵ − 3x + 1 changes sign on (−2, −1), (0, 1/2) and (1, 2) and nowhere else.
        {"quintic",
         {Fraction(1), Fraction(-3), Fraction(0), Fraction(0), Fraction(0), Fraction(1)},
         3},
        // (x² + 1)(x − 1) with a negative lead: −x³ + x² − x + 1.
        {"negative lead", {Fraction(1), Fraction(-1), Fraction(1), Fraction(-1)}, 1},
        // Distinct roots are counted once: (x − 1)²(x + 1).
        {"repeated", fromRoots({1, 1, -1}), 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(realRootCount(row.c), row.real);
    }
}

TEST(DensePolynomial, DivisionAndGcd) {
    const PolynomialDivision d = dividePolynomials(fromRoots({1, 2, 3}), fromRoots({1}));
    EXPECT_EQ(d.quotient, fromRoots({2, 3}));
    // A zero remainder is an empty list, not a list holding one zero.
    EXPECT_TRUE(d.remainder.isEmpty());
    // x³ + 1 = (x² + 1)·x + (1 − x)
    const PolynomialDivision r =
        dividePolynomials({Fraction(1), Fraction(0), Fraction(0), Fraction(1)},
                          {Fraction(1), Fraction(0), Fraction(1)});
    EXPECT_EQ(r.quotient, (Coefficients{Fraction(0), Fraction(1)}));
    EXPECT_EQ(r.remainder, (Coefficients{Fraction(1), Fraction(-1)}));
    // The common divisor is expected with lead 1: the shared roots 2 and 5 give {10, -7, 1}.
    // Inputs without a shared root give the constant 1.
    EXPECT_EQ(polynomialGcd(fromRoots({1, 2, 5}), fromRoots({2, 5, 7})), fromRoots({2, 5}));
    EXPECT_EQ(polynomialGcd(fromRoots({1}), fromRoots({2})), Coefficients{Fraction(1)});
}

}  // namespace
}  // namespace velnor
