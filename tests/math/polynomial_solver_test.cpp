#include "math/polynomial_solver.h"
#include "math/equation_solver.h"
#include "math/latex_parser.h"
#include "math/polynomial.h"

#include "math/test_fractions.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <random>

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

// Every step as shown: its explanation or its LaTeX.
QStringList shownSteps(const SolveResult& r) {
    QStringList out;
    for (const SolveStep& s : r.steps) {
        out.append(s.text ? *s.text : s.latex.value_or(QString()));
    }
    return out;
}

const QString kMove = u"ننقل كل الحدود إلى طرف واحد ونرتّب:"_qs;
const QString kRational = u"نبحث عن الجذور النسبية (نظرية الجذر النسبي) ونقسم عليها:"_qs;
const QString kRepeated =
    u"للباقي جذور مكرّرة، فنكتبه حاصل ضرب عوامل بلا جذور مكرّرة، ويتكرّر كل جذر بقدر أسّ عامله:"_qs;
const QString kLinearFactor = u"نحلّ العامل من الدرجة الأولى:"_qs;
const QString kQuadraticFactor = u"نحلّ العامل التربيعي:"_qs;
const QString kNumericFactor = u"نحسب جذور هذا العامل عددياً (تقريبية):"_qs;
const QString kNumeric = u"لا توجد جذور نسبية للباقي، فنحسب الجذور عددياً (تقريبية):"_qs;
const QString kRemainingQuadratic = u"نحلّ المعادلة التربيعية المتبقية:"_qs;
const QString kApproximate = u"بعض الجذور تقريبية."_qs;

using Value = std::complex<double>;

struct ExactRow {
    QString line;
    QStringList steps;  // every step's text or LaTeX; empty: not compared
    QStringList answers;
    std::optional<QString> note;
    QList<Value> values;  // closed forms, in the order of the answers
};

SolveResult expectSolvedAs(const ExactRow& row) {
    SCOPED_TRACE(row.line.toStdString());
    const SolveResult r = solveEquationSafely(row.line);
    EXPECT_FALSE(r.error) << r.error.value_or(QString()).toStdString();
    if (!row.steps.isEmpty()) {
        EXPECT_EQ(shownSteps(r), row.steps);
    }
    EXPECT_EQ(r.answers, QList<QString>(row.answers));
    EXPECT_EQ(r.note, row.note);
    QList<PolynomialRoot> roots;
    solvePolynomialEquation(u"x"_qs, polynomialOf(row.line), &roots);
    EXPECT_EQ(roots.size(), row.values.size());
    for (qsizetype i = 0; i < std::min(roots.size(), row.values.size()); ++i) {
        const Value v = row.values[i];
        EXPECT_LE(std::abs(Value(roots[i].re, roots[i].im) - v), 1e-9 * std::max(1.0, std::abs(v)))
            << i << ": " << roots[i].re << " " << roots[i].im;
    }
    expectRootsSatisfy(polynomialOf(row.line), roots);
    return r;
}

QStringList named(const QStringList& texts) {
    QStringList out;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        out.append(QString(texts[i]).replace(u"N"_qs, u"x_{"_qs + QString::number(i + 1) + u'}'));
    }
    return out;
}

TEST(PolynomialEquation, RepeatedRootsAreSolvedFactorByFactor) {
    // Closed forms: the roots of each quadratic factor by the quadratic formula; the cube
    // root of 2 and its conjugate pair 2^(1/3)·(−1/2 ± i·√3/2).
    const double s61 = std::sqrt(61.0);
    const double s14 = std::sqrt(14.0);
    const double s2 = std::sqrt(2.0);
    const double s3 = std::sqrt(3.0);
    const double c2 = std::cbrt(2.0);
    const Value pairLow(-c2 / 2, -c2 * s3 / 2);
    const Value pairHigh(-c2 / 2, c2 * s3 / 2);
    const QString cubicLow = u"N\\approx -0.629961-1.09112\\,i"_qs;
    const QString cubicHigh = u"N\\approx -0.629961+1.09112\\,i"_qs;
    const ExactRow rows[] = {
        // −2 times (x² − 5x − 9)²; every root twice, none with an imaginary part.
        {u"-2x^{4}-162=-20x^3+14x^{2}+180x"_qs,
         {kMove, u"-2x^{4}+20x^{3}-14x^{2}-180x-162=0"_qs, kRepeated, u"-2(x^{2}-5x-9)^{2}=0"_qs,
          kQuadraticFactor, u"x^{2}-5x-9=0"_qs},
         named({u"N=\\frac{5}{2}-\\frac{1}{2}\\sqrt{61},\\; N\\approx -1.40512"_qs,
                u"N=\\frac{5}{2}-\\frac{1}{2}\\sqrt{61},\\; N\\approx -1.40512"_qs,
                u"N=\\frac{5}{2}+\\frac{1}{2}\\sqrt{61},\\; N\\approx 6.40512"_qs,
                u"N=\\frac{5}{2}+\\frac{1}{2}\\sqrt{61},\\; N\\approx 6.40512"_qs}),
         std::nullopt,
         {(5 - s61) / 2, (5 - s61) / 2, (5 + s61) / 2, (5 + s61) / 2}},
        {u"(x^2+8x+2)^3=0"_qs,
         {kMove, u"x^{6}+24x^{5}+198x^{4}+608x^{3}+396x^{2}+96x+8=0"_qs, kRepeated,
          u"(x^{2}+8x+2)^{3}=0"_qs, kQuadraticFactor, u"x^{2}+8x+2=0"_qs},
         named({u"N=-4-\\sqrt{14},\\; N\\approx -7.74166"_qs,
                u"N=-4-\\sqrt{14},\\; N\\approx -7.74166"_qs,
                u"N=-4-\\sqrt{14},\\; N\\approx -7.74166"_qs,
                u"N=-4+\\sqrt{14},\\; N\\approx -0.258343"_qs,
                u"N=-4+\\sqrt{14},\\; N\\approx -0.258343"_qs,
                u"N=-4+\\sqrt{14},\\; N\\approx -0.258343"_qs}),
         std::nullopt,
         {-4 - s14, -4 - s14, -4 - s14, -4 + s14, -4 + s14, -4 + s14}},
        // Rational roots first, then the repeated quadratic of the remainder.
        {u"x(x-1)(x^2-2)^2=0"_qs,
         {kMove, u"x^{6}-x^{5}-4x^{4}+4x^{3}+4x^{2}-4x=0"_qs, kRational, u"x=0,\\; x=1"_qs,
          kRepeated, u"(x^{2}-2)^{2}=0"_qs, kQuadraticFactor, u"x^{2}-2=0"_qs},
         named({u"N=-\\sqrt{2},\\; N\\approx -1.41421"_qs,
                u"N=-\\sqrt{2},\\; N\\approx -1.41421"_qs, u"N=0"_qs, u"N=1"_qs,
                u"N=\\sqrt{2},\\; N\\approx 1.41421"_qs, u"N=\\sqrt{2},\\; N\\approx 1.41421"_qs}),
         std::nullopt,
         {-s2, -s2, 0, 1, s2, s2}},
        // Complex roots twice: exact conjugates.
        {u"(x^2+x+1)^2=0"_qs,
         {kMove, u"x^{4}+2x^{3}+3x^{2}+2x+1=0"_qs, kRepeated, u"(x^{2}+x+1)^{2}=0"_qs,
          kQuadraticFactor, u"x^{2}+x+1=0"_qs},
         named({u"N=-\\frac{1}{2}-\\frac{1}{2}\\sqrt{3} i,\\; N\\approx -0.5-0.866025\\,i"_qs,
                u"N=-\\frac{1}{2}-\\frac{1}{2}\\sqrt{3} i,\\; N\\approx -0.5-0.866025\\,i"_qs,
                u"N=-\\frac{1}{2}+\\frac{1}{2}\\sqrt{3} i,\\; N\\approx -0.5+0.866025\\,i"_qs,
                u"N=-\\frac{1}{2}+\\frac{1}{2}\\sqrt{3} i,\\; N\\approx -0.5+0.866025\\,i"_qs}),
         std::nullopt,
         {Value(-0.5, -s3 / 2), Value(-0.5, -s3 / 2), Value(-0.5, s3 / 2), Value(-0.5, s3 / 2)}},
        // A repeated cubic is solved numerically by itself, once.
        {u"(x^3-2)^2=0"_qs,
         {kMove, u"x^{6}-4x^{3}+4=0"_qs, kRepeated, u"(x^{3}-2)^{2}=0"_qs, kNumericFactor,
          u"x^{3}-2=0"_qs},
         named({cubicLow, cubicLow, cubicHigh, cubicHigh, u"N\\approx 1.25992"_qs,
                u"N\\approx 1.25992"_qs}),
         kApproximate,
         {pairLow, pairLow, pairHigh, pairHigh, c2, c2}},
        // Different multiplicities: one factor each.
        {u"(x^2-3)(x^2-2)^2=0"_qs,
         {kMove, u"x^{6}-7x^{4}+16x^{2}-12=0"_qs, kRepeated, u"(x^{2}-3)(x^{2}-2)^{2}=0"_qs,
          kQuadraticFactor, u"x^{2}-3=0"_qs, kQuadraticFactor, u"x^{2}-2=0"_qs},
         named({u"N=-\\sqrt{3},\\; N\\approx -1.73205"_qs,
                u"N=-\\sqrt{2},\\; N\\approx -1.41421"_qs,
                u"N=-\\sqrt{2},\\; N\\approx -1.41421"_qs, u"N=\\sqrt{2},\\; N\\approx 1.41421"_qs,
                u"N=\\sqrt{2},\\; N\\approx 1.41421"_qs, u"N=\\sqrt{3},\\; N\\approx 1.73205"_qs}),
         std::nullopt,
         {-s3, -s2, -s2, s2, s2, s3}},
        // Factors are shown with integer coefficients; the scale stays in front.
        {u"3(2x^2-6x+3)^2=0"_qs,
         {kMove, u"12x^{4}-72x^{3}+144x^{2}-108x+27=0"_qs, kRepeated, u"3(2x^{2}-6x+3)^{2}=0"_qs,
          kQuadraticFactor, u"2x^{2}-6x+3=0"_qs},
         named({u"N=\\frac{3}{2}-\\frac{1}{2}\\sqrt{3},\\; N\\approx 0.633975"_qs,
                u"N=\\frac{3}{2}-\\frac{1}{2}\\sqrt{3},\\; N\\approx 0.633975"_qs,
                u"N=\\frac{3}{2}+\\frac{1}{2}\\sqrt{3},\\; N\\approx 2.36603"_qs,
                u"N=\\frac{3}{2}+\\frac{1}{2}\\sqrt{3},\\; N\\approx 2.36603"_qs}),
         std::nullopt,
         {(3 - s3) / 2, (3 - s3) / 2, (3 + s3) / 2, (3 + s3) / 2}},
        {u"\\frac{1}{2}(x^2-2)^2=0"_qs,
         {kMove, u"\\frac{1}{2}x^{4}-2x^{2}+2=0"_qs, kRepeated, u"\\frac{1}{2}(x^{2}-2)^{2}=0"_qs,
          kQuadraticFactor, u"x^{2}-2=0"_qs},
         named({u"N=-\\sqrt{2},\\; N\\approx -1.41421"_qs,
                u"N=-\\sqrt{2},\\; N\\approx -1.41421"_qs, u"N=\\sqrt{2},\\; N\\approx 1.41421"_qs,
                u"N=\\sqrt{2},\\; N\\approx 1.41421"_qs}),
         std::nullopt,
         {-s2, -s2, s2, s2}},
        // A simple cubic factor beside a repeated quadratic one.
        {u"(x^3-2)(x^2+1)^2=0"_qs,
         {kMove, u"x^{7}+2x^{5}-2x^{4}+x^{3}-4x^{2}-2=0"_qs, kRepeated,
          u"(x^{3}-2)(x^{2}+1)^{2}=0"_qs, kNumericFactor, u"x^{3}-2=0"_qs, kQuadraticFactor,
          u"x^{2}+1=0"_qs},
         named({cubicLow, cubicHigh, u"N=- i,\\; N\\approx 0-1\\,i"_qs,
                u"N=- i,\\; N\\approx 0-1\\,i"_qs, u"N= i,\\; N\\approx 0+1\\,i"_qs,
                u"N= i,\\; N\\approx 0+1\\,i"_qs, u"N\\approx 1.25992"_qs}),
         kApproximate,
         {pairLow, pairHigh, Value(0, -1), Value(0, -1), Value(0, 1), Value(0, 1), c2}},
        // A root past the candidate limits, twice: its factor is linear.
        {u"(x-2199023255553)^2(x^2+1)=0"_qs,
         {kMove,
          u"x^{4}-4398046511106x^{3}+4835703278462914745335810x^{2}-4398046511106x+"
          u"4835703278462914745335809=0"_qs,
          kRepeated, u"(x^{2}+1)(x-2199023255553)^{2}=0"_qs, kQuadraticFactor, u"x^{2}+1=0"_qs,
          kLinearFactor, u"x-2199023255553=0"_qs},
         named({u"N=- i,\\; N\\approx 0-1\\,i"_qs, u"N= i,\\; N\\approx 0+1\\,i"_qs,
                u"N=2199023255553"_qs, u"N=2199023255553"_qs}),
         std::nullopt,
         {Value(0, -1), Value(0, 1), 2199023255553.0, 2199023255553.0}},
    };
    for (const ExactRow& row : rows) {
        expectSolvedAs(row);
    }
}

// (x − 1)(x − 2)…(x − count)
QString linearProduct(int count) {
    QString text;
    for (int k = 1; k <= count; ++k) {
        text += u"(x-"_qs + QString::number(k) + u')';
    }
    return text;
}

TEST(PolynomialEquation, PrintedApproximationsAreRightToTheirDigits) {
    // Rational roots past the candidate limits (a constant of more than 40 bits) print
    // exactly; what is left prints to the digits it shows.
    const double c2 = std::cbrt(2.0);
    const double s3 = std::sqrt(3.0);
    const QString big = u"2199023255553"_qs;
    const double bigValue = 2199023255553.0;
    // Wilkinson's product, and 16 integers beside x² − 2 (the constant 2·16! has 45 bits).
    QStringList wilkinson;
    QStringList wilkinsonRoots;
    QList<Value> wilkinsonValues;
    for (int k = 1; k <= 20; ++k) {
        wilkinson.append(u"N="_qs + QString::number(k));
        wilkinsonRoots.append(u"x="_qs + QString::number(k));
        wilkinsonValues.append(double(k));
    }
    QStringList besideSurd{u"N=-\\sqrt{2},\\; N\\approx -1.41421"_qs, u"N=1"_qs,
                           u"N=\\sqrt{2},\\; N\\approx 1.41421"_qs};
    QList<Value> besideSurdValues{-std::sqrt(2.0), 1, std::sqrt(2.0)};
    for (int k = 2; k <= 16; ++k) {
        besideSurd.append(u"N="_qs + QString::number(k));
        besideSurdValues.append(double(k));
    }
    // ±√k for the square-free numbers k of a product of x² − k, none rational.
    QString surdProduct;
    QStringList surds;
    QList<Value> surdValues;
    const QList<int> squareFree{2, 3, 5, 6, 7, 10, 11};
    for (const int k : squareFree) {
        surdProduct += u"(x^2-"_qs + QString::number(k) + u')';
    }
    for (qsizetype i = squareFree.size() - 1; i >= 0; --i) {
        surds.append(u"N\\approx "_qs + formatSolverNumber(-std::sqrt(double(squareFree[i]))));
        surdValues.append(-std::sqrt(double(squareFree[i])));
    }
    for (const int k : squareFree) {
        surds.append(u"N\\approx "_qs + formatSolverNumber(std::sqrt(double(k))));
        surdValues.append(std::sqrt(double(k)));
    }
    const ExactRow rows[] = {
        {linearProduct(16) + u"(x^2-2)=0"_qs,
         {},
         named(besideSurd),
         std::nullopt,
         besideSurdValues},
        {u"(x-1)(x-2)(x-"_qs + big + u")=0"_qs,
         {kMove, u"x^{3}-2199023255556x^{2}+6597069766661x-4398046511106=0"_qs, kRational,
          u"x=1,\\; x=2,\\; x="_qs + big},
         named({u"N=1"_qs, u"N=2"_qs, u"N="_qs + big}),
         std::nullopt,
         {1, 2, bigValue}},
        // A fraction among them, and a quadratic left over.
        {u"(3x-1)(x-"_qs + big + u")(x^2+1)=0"_qs,
         {kMove, u"3x^{4}-6597069766660x^{3}+2199023255556x^{2}-6597069766660x+2199023255553=0"_qs,
          kRational, u"x=\\frac{1}{3},\\; x="_qs + big, kRemainingQuadratic, u"3x^{2}+3=0"_qs},
         named({u"N=- i,\\; N\\approx 0-1\\,i"_qs, u"N= i,\\; N\\approx 0+1\\,i"_qs,
                u"N=\\frac{1}{3}"_qs, u"N="_qs + big}),
         std::nullopt,
         {Value(0, -1), Value(0, 1), 1.0 / 3, bigValue}},
        // A cubic without rational roots is left to the numeric method.
        {u"(x-"_qs + big + u")(x^3-2)=0"_qs,
         {kMove, u"x^{4}-2199023255553x^{3}-2x+4398046511106=0"_qs, kRational, u"x="_qs + big,
          kNumeric, u"x^{3}-2=0"_qs},
         named({u"N\\approx -0.629961-1.09112\\,i"_qs, u"N\\approx -0.629961+1.09112\\,i"_qs,
                u"N\\approx 1.25992"_qs, u"N="_qs + big}),
         kApproximate,
         {Value(-c2 / 2, -c2 * s3 / 2), Value(-c2 / 2, c2 * s3 / 2), c2, bigValue}},
        {surdProduct + u"=0"_qs, {}, named(surds), kApproximate, surdValues},
        // Roots 10^-9 apart: the polish is exact enough to find them as the fractions they are.
        {u"(x-1)(x-1.000000001)(x-1.000000002)(x^2+1)=0"_qs,
         {},
         named({u"N=- i,\\; N\\approx 0-1\\,i"_qs, u"N= i,\\; N\\approx 0+1\\,i"_qs, u"N=1"_qs,
                u"N=\\frac{1000000001}{1000000000}"_qs, u"N=\\frac{500000001}{500000000}"_qs}),
         std::nullopt,
         {Value(0, -1), Value(0, 1), 1, 1.000000001, 1.000000002}},
        // Irrational roots 3.5·10^-8 apart, each right to its printed digits.
        {u"(x^2-2)(x^2-2.0000001)=0"_qs,
         {},
         named({u"N\\approx -1.41421"_qs, u"N\\approx -1.41421"_qs, u"N\\approx 1.41421"_qs,
                u"N\\approx 1.41421"_qs}),
         kApproximate,
         {-std::sqrt(2.0000001), -std::sqrt(2.0), std::sqrt(2.0), std::sqrt(2.0000001)}},
    };
    for (const ExactRow& row : rows) {
        expectSolvedAs(row);
    }
    const SolveResult r = expectSolvedAs(
        {linearProduct(20) + u"=0"_qs, {}, named(wilkinson), std::nullopt, wilkinsonValues});
    ASSERT_EQ(r.steps.size(), 4);
    EXPECT_EQ(r.steps[2].text, kRational);
    EXPECT_EQ(r.steps[3].latex, wilkinsonRoots.join(u",\\; "_qs));
}

// Equations built from factors with known roots, as a student would type them: every root
// shown satisfies the equation, none is missing, and each approximation prints the digits
// of the true root.
TEST(PolynomialEquation, GeneratedProductsOfKnownFactorsAreSolvedCompletely) {
    using LC = std::complex<long double>;
    std::mt19937 random(94);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution(lo, hi)(random); };
    const auto signedTerm = [](int c, const QString& tail) {
        return (c < 0 ? u"-"_qs : u"+"_qs) + QString::number(std::abs(c)) + tail;
    };
    for (int equation = 0; equation < 60; ++equation) {
        QString text;
        QList<LC> known;
        int degree = 0;
        const int scale = QList<int>{1, 1, -1, 2, -3, 5}[pick(0, 5)];
        if (scale != 1) {
            text = scale == -1 ? u"-"_qs : QString::number(scale);
        }
        const int factors = pick(1, 3);
        for (int f = 0; f < factors && degree < 9; ++f) {
            const int power = QList<int>{1, 1, 2, 2, 3}[pick(0, 4)];
            QList<LC> roots;
            QString factor;
            if (pick(0, 2) == 0) {
                const int a = pick(-9, 9);
                const int b = pick(1, 3);
                factor = (b == 1 ? QString() : QString::number(b)) + u'x' + signedTerm(-a, {});
                roots.append(LC(static_cast<long double>(a) / b));
            } else {
                const int p = pick(-9, 9);
                const int q = pick(-9, 9);
                factor = u"x^2"_qs + signedTerm(p, u"x"_qs) + signedTerm(q, {});
                const long double d = static_cast<long double>(p) * p - 4.0L * q;
                const LC root = std::sqrt(LC(d));
                roots.append((LC(-p) - root) / 2.0L);
                roots.append((LC(-p) + root) / 2.0L);
            }
            text += u'(' + factor + u")^{"_qs + QString::number(power) + u'}';
            for (int m = 0; m < power; ++m) {
                known.append(roots);
            }
            degree += int(roots.size()) * power;
        }
        text += u"=0"_qs;
        SCOPED_TRACE(text.toStdString());
        const Polynomial p = polynomialOf(text);
        QList<PolynomialRoot> roots;
        const SolveResult r = solvePolynomialEquation(u"x"_qs, p, &roots);
        // A double root of a quadratic left after the rational roots is listed once.
        ASSERT_LE(roots.size(), known.size());
        expectRootsSatisfy(p, roots);
        const auto near = [](LC a, LC b) {
            return std::abs(a - b) <= 1e-9L * std::max(1.0L, std::abs(b));
        };
        for (const LC& k : known) {
            EXPECT_TRUE(
                std::any_of(roots.cbegin(), roots.cend(),
                            [&](const PolynomialRoot& r) { return near(LC(r.re, r.im), k); }))
                << "missing " << double(k.real()) << " " << double(k.imag());
        }
        QList<bool> used(known.size(), false);
        for (qsizetype i = 0; i < roots.size(); ++i) {
            const LC got(roots[i].re, roots[i].im);
            qsizetype match = -1;
            for (qsizetype j = 0; j < known.size(); ++j) {
                if (!used[j] && near(got, known[j])) {
                    match = j;
                    break;
                }
            }
            ASSERT_GE(match, 0) << "no known root near " << roots[i].re << " " << roots[i].im;
            used[match] = true;
            if (!roots[i].exact && roots.size() > 1 && i < r.answers.size()) {
                const double re = double(known[match].real());
                const double im = double(known[match].imag());
                QString shown = u"x_{"_qs + QString::number(i + 1) + u"}\\approx "_qs +
                                formatSolverNumber(std::fabs(re) < 1e-12 ? 0 : re);
                if (std::fabs(im) > 1e-12) {
                    shown += (im > 0 ? u"+"_qs : u"-"_qs) + formatSolverNumber(std::fabs(im)) +
                             u"\\,i"_qs;
                }
                EXPECT_EQ(r.answers[i], shown);
            }
        }
    }
}

}  // namespace
}  // namespace velnor
