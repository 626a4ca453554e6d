#include "math/polynomial_solver.h"
#include "math/equation_solver.h"
#include "math/latex_parser.h"
#include "math/polynomial.h"

#include "math/test_fractions.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <complex>

namespace velnor {
namespace {

using test::frac;

QStringList latexSteps(const SolveResult& r) {
    QStringList out;
    for (const SolveStep& s : r.steps) {
        if (s.latex) {
            out.append(*s.latex);
        }
    }
    return out;
}

// The polynomial of a one-variable line, as the entry would hand it to the solver.
Polynomial polynomialOf(const QString& line) {
    const ParsedEquation parsed = parseEquationLine(line);
    return toPolynomial(*parsed.left).subtract(toPolynomial(*parsed.right));
}

// The test's own evaluation: long-double complex Horner, with the bound
// 10^-9 · Σ|c_k|·|z|^k.
void expectRootsSatisfy(const Polynomial& p, const QList<PolynomialRoot>& roots) {
    using C = std::complex<long double>;
    QList<long double> c;
    for (auto it = p.terms().cbegin(); it != p.terms().cend(); ++it) {
        const qint64 e = parseMonomialKey(it.key()).value(u"x"_qs, 0);
        if (c.size() <= e) {
            c.resize(e + 1);
        }
        c[e] = static_cast<long double>(it.value().numerator().get_d()) /
               static_cast<long double>(it.value().denominator().get_d());
    }
    for (const PolynomialRoot& root : roots) {
        const C z(root.re, root.im);
        C value = 0;
        long double bound = 0;
        for (qsizetype k = c.size() - 1; k >= 0; --k) {
            value = value * z + c[k];
            bound += std::fabs(c[k]) * std::pow(std::abs(z), static_cast<long double>(k));
        }
        EXPECT_LE(std::abs(value), 1e-9L * bound) << root.re << " " << root.im;
    }
}

struct WorkedRow {
    QString line;
    QStringList steps;  // LaTeX steps; empty: not compared
    QStringList answers;
    std::optional<QString> note;
};

TEST(PolynomialEquation, WorkedStepsAndAnswersAreExact) {
    const QString any = u"المعادلة صحيحة لأي قيمة للمتغيّر."_qs;
    const QString contradiction = u"لا يوجد حل: المعادلة تؤدي إلى تناقض."_qs;
    const QString approximate = u"بعض الجذور تقريبية."_qs;
    const WorkedRow rows[] = {
        {u"x^2-5x+6=0"_qs,
         {u"x^{2}-5x+6=0"_qs, u"\\Delta=(-5)^{2}-4\\cdot 1\\cdot 6=1"_qs,
          u"x=\\frac{-b\\pm\\sqrt{\\Delta}}{2a}"_qs},
         {u"x_{1}=2"_qs, u"x_{2}=3"_qs},
         std::nullopt},
        {u"x^2+1=0"_qs, {}, {u"x=\\pm  i"_qs, u"x\\approx 0\\pm 1\\,i"_qs}, std::nullopt},
        {u"x^2=2"_qs,
         {},
         {u"x=\\pm \\sqrt{2}"_qs, u"x_{1}\\approx -1.41421,\\; x_{2}\\approx 1.41421"_qs},
         std::nullopt},
        {u"2x^2+2x+1=0"_qs,
         {},
         {u"x=-\\frac{1}{2}\\pm \\frac{1}{2} i"_qs, u"x\\approx -0.5\\pm 0.5\\,i"_qs},
         std::nullopt},
        {u"x^2-2x+1=0"_qs,
         {u"x^{2}-2x+1=0"_qs, u"\\Delta=(-2)^{2}-4\\cdot 1\\cdot 1=0"_qs, u"x=\\frac{-b}{2a}=1"_qs},
         {u"x=1"_qs},
         std::nullopt},
        {u"-x^2+3x-2=0"_qs, {}, {u"x_{1}=1"_qs, u"x_{2}=2"_qs}, std::nullopt},
        {u"x^4=1"_qs,
         {u"x^{4}-1=0"_qs, u"x=1,\\; x=-1"_qs, u"x^{2}+1=0"_qs},
         {u"x_{1}=-1"_qs, u"x_{2}=- i,\\; x_{2}\\approx 0-1\\,i"_qs,
          u"x_{3}= i,\\; x_{3}\\approx 0+1\\,i"_qs, u"x_{4}=1"_qs},
         std::nullopt},
        {u"x^3-2x=0"_qs,
         {u"x^{3}-2x=0"_qs, u"x=0"_qs, u"x^{2}-2=0"_qs},
         {u"x_{1}=-\\sqrt{2},\\; x_{1}\\approx -1.41421"_qs, u"x_{2}=0"_qs,
          u"x_{3}=\\sqrt{2},\\; x_{3}\\approx 1.41421"_qs},
         std::nullopt},
        {u"2x+3=0"_qs,
         {u"2x+3=0"_qs, u"2x=-3"_qs, u"x=\\frac{-3}{2}"_qs},
         {u"x=-\\frac{3}{2}\\approx -1.5"_qs},
         std::nullopt},
        {u"x=5"_qs, {u"x-5=0"_qs, u"x=5"_qs}, {u"x=5"_qs}, std::nullopt},
        {u"-x=5"_qs, {u"-x-5=0"_qs, u"-x=5"_qs, u"x=\\frac{5}{-1}"_qs}, {u"x=-5"_qs}, std::nullopt},
        {u"x=x"_qs, {}, {}, any},
        {u"x+1=x"_qs, {u"1=0"_qs}, {}, contradiction},
        {u"x^3-6x^2+11x-6=0"_qs,
         {u"x^{3}-6x^{2}+11x-6=0"_qs, u"x=1"_qs, u"x^{2}-5x+6=0"_qs},
         {u"x_{1}=1"_qs, u"x_{2}=2"_qs, u"x_{3}=3"_qs},
         std::nullopt},
        {u"x^3=0"_qs,
         {u"x^{3}=0"_qs, u"x=0,\\; x=0,\\; x=0"_qs},
         {u"x_{1}=0"_qs, u"x_{2}=0"_qs, u"x_{3}=0"_qs},
         std::nullopt},
        {u"x^3-2x^2+x=0"_qs,
         {u"x^{3}-2x^{2}+x=0"_qs, u"x=0"_qs, u"x^{2}-2x+1=0"_qs},
         {u"x_{1}=0"_qs, u"x_{2}=1"_qs},
         std::nullopt},
        {u"x^3+x^2=0"_qs, {}, {u"x_{1}=-1"_qs, u"x_{2}=0"_qs, u"x_{3}=0"_qs}, std::nullopt},
        {u"2x^3-x^2-2x+1=0"_qs,
         {},
         {u"x_{1}=-1"_qs, u"x_{2}=\\frac{1}{2}"_qs, u"x_{3}=1"_qs},
         std::nullopt},
        {u"x^3=2"_qs,
         {u"x^{3}-2=0"_qs, u"x^{3}-2=0"_qs},
         {u"x_{1}\\approx -0.629961-1.09112\\,i"_qs, u"x_{2}\\approx -0.629961+1.09112\\,i"_qs,
          u"x_{3}\\approx 1.25992"_qs},
         approximate},
    };
    for (const WorkedRow& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        const SolveResult r = solveEquationSafely(row.line);
        EXPECT_FALSE(r.error) << r.error.value_or(QString()).toStdString();
        if (!row.steps.isEmpty()) {
            EXPECT_EQ(latexSteps(r), row.steps);
        }
        EXPECT_EQ(r.answers, QList<QString>(row.answers));
        EXPECT_EQ(r.note, row.note);

        QList<PolynomialRoot> roots;
        solvePolynomialEquation(u"x"_qs, polynomialOf(row.line), &roots);
        expectRootsSatisfy(polynomialOf(row.line), roots);
    }
}

TEST(PolynomialEquation, LargeConstantsAndDegreesGoToTheNumericMethod) {
    struct Case {
        QString line;
        qsizetype roots;
    };
    const Case cases[] = {
        {u"(x-1)(x-2)(x-2199023255553)=0"_qs, 3},
        {u"(x^{20})^{5}+x+3=0"_qs, 100},
        {u"268435456x^{20}+x+963761198400=0"_qs, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const SolveResult r = solveEquationSafely(c.line);
        EXPECT_EQ(r.note, u"بعض الجذور تقريبية."_qs);
        EXPECT_EQ(r.answers.size(), c.roots);
        for (const QString& answer : r.answers) {
            EXPECT_FALSE(answer.contains(u'=')) << answer.toStdString();
        }
        QList<PolynomialRoot> roots;
        solvePolynomialEquation(u"x"_qs, polynomialOf(c.line), &roots);
        expectRootsSatisfy(polynomialOf(c.line), roots);
    }
}

TEST(RationalRoot, FindsThePartsFirstRootAmongManyCandidates) {
    // 2^28 leading, 963761198400 (6720 divisors) constant: 194,880 pairs, none a root.
    QList<Fraction> c(21);
    c[0] = Fraction::fromInteger(mpz_class("963761198400"));
    c[1] = Fraction(1);
    c[20] = Fraction::fromInteger(mpz_class(1) << 28);
    EXPECT_FALSE(findRationalRoot(c));
    // Candidates run numerators 1, 6, 2, 3 then denominators; −p/q after p/q.
    // (2x+3)(x-2)(x+1)·x... with constant −6: the first root in list order is −1.
    const QList<Fraction> cubic = {Fraction(-6), Fraction(-5), Fraction(3), Fraction(2)};
    // 2x^3+3x^2-5x-6 = (x+1)(2x^2+x-6) = (x+1)(x+2)(2x-3)
    EXPECT_EQ(findRationalRoot(cubic), Fraction(-1));
    const QList<Fraction> halves = {frac(-3, 4), Fraction(0), Fraction(0), Fraction(6)};
    // 6x^3 = 3/4 → x = 1/2
    EXPECT_EQ(findRationalRoot(halves), frac(1, 2));
    // A 41-bit constant is declined even with a rational root.
    EXPECT_FALSE(findRationalRoot({Fraction::fromInteger(mpz_class("-2199023255553")), Fraction(0),
                                   Fraction(0), Fraction(1)}));
}

TEST(RationalRoot, HelpersFollowTheirContracts) {
    EXPECT_EQ(divisorsOf(12), (QList<std::uint64_t>{1, 12, 2, 6, 3, 4}));
    EXPECT_EQ(divisorsOf(1), (QList<std::uint64_t>{1}));
    EXPECT_EQ(syntheticDivide({Fraction(-6), Fraction(11), Fraction(-6), Fraction(1)}, 1),
              (QList<Fraction>{Fraction(6), Fraction(-5), Fraction(1)}));
    struct Split {
        long n, o, s;
    };
    for (const Split& t : {Split{8, 2, 2}, Split{12, 2, 3}, Split{49, 7, 1}, Split{1, 1, 1},
                           Split{2 * 3 * 3 * 5 * 5 * 5, 15, 10}}) {
        const auto [o, s] = splitSquareFactor(mpz_class(t.n));
        EXPECT_EQ(o, t.o) << t.n;
        EXPECT_EQ(s, t.s) << t.n;
    }
    // A prime square above the trial divisors is found by the root test.
    const mpz_class big = mpz_class(1000003) * 1000003 * 2;
    EXPECT_EQ(splitSquareFactor(big), std::pair(mpz_class(1000003), mpz_class(2)));
    EXPECT_EQ(integerSqrt(mpz_class(99)), 9);
    EXPECT_EQ(integerSqrt(mpz_class(1)), 1);
    EXPECT_EQ(exactSqrt(frac(9, 4)), frac(3, 2));
    EXPECT_FALSE(exactSqrt(frac(2, 1)));
    EXPECT_FALSE(exactSqrt(frac(-4, 1)));
    EXPECT_EQ(surdLatex(Fraction(1), Fraction(1), mpz_class(2), false, u"\\pm "_qs),
              u"1\\pm \\sqrt{2}"_qs);
    EXPECT_EQ(surdLatex(frac(-1, 2), frac(1, 2), mpz_class(3), true, u"-"_qs),
              u"-\\frac{1}{2}-\\frac{1}{2}\\sqrt{3} i"_qs);
    EXPECT_EQ(linearTermLatex(Fraction(-1), u"alpha"_qs), u"-\\alpha"_qs);
}

TEST(DurandKerner, ReturnsEveryRootAndSurvivesADegenerateStart) {
    const ComplexRoots r = solvePolynomialRoots({-1, 0, 0, 0, 0, 1});  // fifth roots of 1
    ASSERT_EQ(r.re.size(), 5);
    for (qsizetype j = 0; j < 5; ++j) {
        const std::complex<double> z(r.re[j], r.im[j]);
        EXPECT_NEAR(std::abs(std::pow(z, 5) - 1.0), 0, 1e-9);
    }
    // A huge coefficient caps the start radius; the method still returns n values.
    const ComplexRoots wide = solvePolynomialRoots({1e300, 0, 0, 1});
    EXPECT_EQ(wide.re.size(), 3);
}

}  // namespace
}  // namespace velnor
