/*
 * Solves a one-variable polynomial equation with rational coefficients and writes the steps and
 * answers as LaTeX. solvePolynomialEquation turns the terms into a dense list in which the index
 * is the power, then chooses the linear, quadratic or higher-degree path by the degree. The higher
 * path works from exact to approximate: it divides out rational roots, splits a remainder with
 * repeated roots into factors, and only then computes roots numerically. The numeric path runs a
 * simultaneous iteration in double, Newton in long double and Newton with exact integer residuals,
 * and tries the results once more as rational roots. The last coefficient of a list must not be
 * zero, because most of the methods divide by it. No state is kept between calls.
 */
#include "math/polynomial_solver.h"

#include "base/translation.h"
#include "math/solver_error.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace velnor {

namespace {

using Steps = QList<SolveStep>;

QString rootName(const QString& v, int k) {
    return variableLatex(v + u'_' + QString::number(k));
}

// Infinity and NaN both fail, so one test covers an overflowed conversion as well as an undefined
// sum.
bool representable(double v) {
    return std::isfinite(v);
}

// An approximation beyond the double range would read "?": the exact form stands alone.
QString finiteApproxSuffix(const Fraction& f) {
    return representable(f.toDouble()) ? approxSuffix(f) : QString();
}

// The square root is taken before k is applied, so only s itself has to be brought into double
// range, not k²·s. The product may still overflow, which is why solveQuadraticEquation tests it
// before printing.
double sqrtTimes(const mpz_class& s, const Fraction& k) {
    return std::sqrt(nearestDouble(s)) * k.toDouble();
}

// √|d| = o·√s / den, so the roots are x0 ± k·√s with k = |o / (den·2a)|.
struct Surd {
    Fraction k;
    mpz_class s;
};
Surd surdOf(const Fraction& d, const Fraction& a) {
    // √(n/den) equals √(n·den)/den, so only one integer has to be split. For d = 1/2 and a = 1
    // that integer is 2, which gives o = 1, s = 2 and k = 1/(2·2) = 1/4, and √(1/2)/2 is indeed
    // √2/4. The sign of d is dropped here; callers choose the real or complex form themselves.
    const mpz_class n = ::abs(d.numerator());
    const auto [o, s] = splitSquareFactor(n * d.denominator());
    // The absolute value keeps k positive for a negative a, so x0 − k·√s is the smaller real root
    // whatever the sign of a.
    const Fraction k =
        (Fraction::fromInteger(o) / (Fraction::fromInteger(d.denominator()) * (a * Fraction(2))))
            .abs();
    return {k, s};
}

SolveResult finish(Steps steps, QList<QString> answers) {
    SolveResult r;
    r.steps = std::move(steps);
    r.answers = std::move(answers);
    return r;
}

// Expects a to be nonzero. For 2x + 6 = 0 the steps read 2x = −6 and x = −6/2, and the answer is x
// = −3. The `roots` pointer may be null when only the text is wanted, here and in the other
// solving methods.
SolveResult solveLinearEquation(const QString& v, const Fraction& a, const Fraction& b, Steps steps,
                                QList<PolynomialRoot>* roots) {
    const Fraction r = -b / a;
    const QString x = variableLatex(v);
    steps.append(SolveStep::formula(linearTermLatex(a, v) + u'=' + fractionLatex(-b)));
    // With a = 1 the first step already reads x = −b, so a division by 1 is not shown.
    if (!a.isOne()) {
        steps.append(SolveStep::formula(x + u"=\\frac{"_qs + fractionLatex(-b) + u"}{"_qs +
                                        fractionLatex(a) + u'}'));
    }
    if (roots) {
        roots->append({fractionLatex(r), r.toDouble(), 0, true});
    }
    return finish(std::move(steps), {x + u'=' + fractionLatex(r) + finiteApproxSuffix(r)});
}

// The sign of the discriminant d picks the branch, and a positive d is split again by whether its
// square root is rational. Complex and irrational roots go into `roots` with an empty latex
// although they are marked exact; their exact form appears only in the answers.
SolveResult solveQuadraticEquation(const QString& v, const Fraction& a, const Fraction& b,
                                   const Fraction& c, Steps steps, QList<PolynomialRoot>* roots) {
    const Fraction d = b * b - Fraction(4) * a * c;
    const Fraction x0 = -b / (Fraction(2) * a);
    const QString x = variableLatex(v);
    steps.append(SolveStep::explanation(translate(u"نحسب المميّز Δ = b² − 4ac:")));
    steps.append(SolveStep::formula(u"\\Delta="_qs + parenthesizedFraction(b) +
                                    u"^{2}-4\\cdot "_qs + parenthesizedFraction(a) + u"\\cdot "_qs +
                                    parenthesizedFraction(c) + u'=' + fractionLatex(d)));
    const QString formula = x + u"=\\frac{-b\\pm\\sqrt{\\Delta}}{2a}"_qs;
    QList<QString> answers;
    // A double root is reported once, in the answers as well as in `roots`. This case has to leave
    // before surdOf, whose square splitting needs a nonzero number.
    if (d.isZero()) {
        steps.append(SolveStep::explanation(translate(u"Δ = 0، فللمعادلة جذر حقيقي واحد (مكرّر):")));
        steps.append(SolveStep::formula(x + u"=\\frac{-b}{2a}="_qs + fractionLatex(x0)));
        answers.append(x + u'=' + fractionLatex(x0) + finiteApproxSuffix(x0));
        if (roots) {
            roots->append({fractionLatex(x0), x0.toDouble(), 0, true});
        }
        return finish(std::move(steps), answers);
    }
    // For x² + 2x + 5, d is −16 and x0 is −1; 16 = 4²·1 gives k = 4/2 = 2 and s = 1, so the answer
    // is −1 ± 2i and offset is 2.
    const Surd surd = surdOf(d, a);
    const double offset = sqrtTimes(surd.s, surd.k);
    if (d.isNegative()) {
        steps.append(
            SolveStep::explanation(translate(u"Δ < 0، فلا يوجد حل حقيقي، والجذران مركّبان:")));
        steps.append(SolveStep::formula(formula));
        answers.append(x + u'=' + surdLatex(x0, surd.k, surd.s, true, u"\\pm "_qs));
        if (representable(x0.toDouble()) && representable(offset)) {
            answers.append(x + u"\\approx "_qs + formatSolverNumber(x0.toDouble()) + u"\\pm "_qs +
                           formatSolverNumber(offset) + u"\\,i"_qs);
        }
        if (roots) {
            // The root with the negative imaginary part comes first, the same order that
            // solveHigherDegree sorts into.
            roots->append({QString(), x0.toDouble(), -offset, true});
            roots->append({QString(), x0.toDouble(), offset, true});
        }
        return finish(std::move(steps), answers);
    }
    steps.append(SolveStep::explanation(translate(u"Δ > 0، فللمعادلة جذران حقيقيان مختلفان:")));
    steps.append(SolveStep::formula(formula));
    // A rational square root gives two plain fractions: x² − 5x + 6 has d = 1, so the roots are (5
    // − 1)/2 = 2 and (5 + 1)/2 = 3.
    if (const std::optional<Fraction> q = exactSqrt(d)) {
        Fraction r1 = (-b - *q) / (Fraction(2) * a);
        Fraction r2 = (-b + *q) / (Fraction(2) * a);
        // Dividing by a negative 2a turns the order round: for −x² + 1 the first formula gives 1
        // and the second −1. The swap keeps x_1 the smaller root.
        if (r2.compare(r1) < 0) {
            std::swap(r1, r2);
        }
        answers.append(rootName(v, 1) + u'=' + fractionLatex(r1) + finiteApproxSuffix(r1));
        answers.append(rootName(v, 2) + u'=' + fractionLatex(r2) + finiteApproxSuffix(r2));
        if (roots) {
            roots->append({fractionLatex(r1), r1.toDouble(), 0, true});
            roots->append({fractionLatex(r2), r2.toDouble(), 0, true});
        }
        return finish(std::move(steps), answers);
    }
    answers.append(x + u'=' + surdLatex(x0, surd.k, surd.s, false, u"\\pm "_qs));
    // Both sums are tested rather than their parts, since two finite doubles can still add up to
    // infinity.
    if (representable(x0.toDouble() - offset) && representable(x0.toDouble() + offset)) {
        answers.append(rootName(v, 1) + u"\\approx "_qs +
                       formatSolverNumber(x0.toDouble() - offset) + u",\\; "_qs + rootName(v, 2) +
                       u"\\approx "_qs + formatSolverNumber(x0.toDouble() + offset));
    }
    if (roots) {
        roots->append({QString(), x0.toDouble() - offset, 0, true});
        roots->append({QString(), x0.toDouble() + offset, 0, true});
    }
    return finish(std::move(steps), answers);
}

using LongComplex = std::complex<long double>;

// An imaginary part of exactly 0 marks a root that has been accepted as real.
struct Approximation {
    long double re = 0;
    long double im = 0;
};

// Newton's method from `start` in long double, on coefficients that long double holds far
// better than the doubles the simultaneous iteration ran on. The best value seen is kept,
// and a start that would wander off to a neighbouring root stays where it was.
template <typename T>
T newtonPolish(const QList<long double>& c, T start, long double reach) {
    T best = start;
    long double bestSize = std::numeric_limits<long double>::infinity();
    int worse = 0;
    T z = start;
    // Ends after 60 steps, or once three values in a row fail to beat the best one.
    for (int i = 0; i < 60 && worse < 3; ++i) {
        T p = c.last();
        T d = 0;
        // One Horner pass yields the value p and the derivative d. d has to be updated first
        // because it needs p from before this step. For x² − 3 at z = 2, p goes 1, 2, 1 and d goes
        // 0, 1, 4, which are the value 1 and the slope 4.
        for (qsizetype k = c.size() - 2; k >= 0; --k) {
            d = d * z + p;
            p = p * z + c[k];
        }
        const long double size = std::abs(p);
        if (!std::isfinite(size)) {
            break;
        }
        if (size < bestSize) {
            best = z;
            bestSize = size;
            worse = 0;
        } else {
            // Rounding noise near the root: the value no longer shrinks.
            ++worse;
        }
        // An exact zero cannot be improved, and a zero derivative would make the step a division
        // by zero.
        if (size == 0 || d == T(0)) {
            break;
        }
        const T step = p / d;
        // A step this small changes only the last places of z, so further rounds would only move
        // rounding noise about.
        if (std::abs(step) <= 4 * std::numeric_limits<long double>::epsilon() * std::abs(z)) {
            break;
        }
        z -= step;
        // The negated comparison also catches NaN, so a step that went wrong gives back the start
        // as well.
        if (!(std::abs(z - start) < reach)) {
            return start;
        }
    }
    return best;
}

// Pairs each non-real root with the one nearest its conjugate and makes them exact conjugates.
void pairConjugates(QList<Approximation>& nonReal) {
    QList<Approximation> out;
    while (nonReal.size() >= 2) {
        // Pairing begins with the largest imaginary part, where a root and its conjugate are
        // furthest apart and least likely to be confused with each other.
        qsizetype top = 0;
        for (qsizetype j = 1; j < nonReal.size(); ++j) {
            if (std::fabs(nonReal[j].im) > std::fabs(nonReal[top].im)) {
                top = j;
            }
        }
        const Approximation a = nonReal.takeAt(top);
        qsizetype mate = 0;
        for (qsizetype j = 1; j < nonReal.size(); ++j) {
            // The imaginary parts are added because the distance is measured to the conjugate of
            // a, not to a itself.
            if (std::abs(LongComplex(nonReal[j].re - a.re, nonReal[j].im + a.im)) <
                std::abs(LongComplex(nonReal[mate].re - a.re, nonReal[mate].im + a.im))) {
                mate = j;
            }
        }
        const Approximation b = nonReal.takeAt(mate);
        // Averaging makes the pair exact: 1 + 2.001i and 1.002 − 1.999i become 1.001 ∓ 2i. The
        // lower root is stored just before the upper one, and numericRoots relies on that order
        // when it polishes pairs.
        const long double re = (a.re + b.re) / 2;
        const long double im = (std::fabs(a.im) + std::fabs(b.im)) / 2;
        out.append({re, -im});
        out.append({re, im});
    }
    // With an odd count one root has no partner; it is kept as it is at the end.
    out.append(nonReal);
    nonReal = out;
}

// Integer coefficients with the same roots: the denominators cleared.
QList<mpz_class> integerCoefficients(const Coefficients& c) {
    mpz_class l = 1;
    for (const Fraction& f : c) {
        mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), f.denominator().get_mpz_t());
    }
    QList<mpz_class> a;
    for (const Fraction& f : c) {
        // l is a multiple of each denominator, so the inner division leaves no remainder.
        // Coefficients 1/2 and 1/3 give l = 6 and become 3 and 2.
        a.append(f.numerator() * (l / f.denominator()));
    }
    return a;
}

// x = mantissa · 2^exponent with an integral mantissa, exactly.
struct Dyadic {
    mpz_class mantissa;
    long exponent = 0;
};
Dyadic dyadicOf(long double x) {
    int e = 0;
    const long double f = std::frexp(x, &e);
    // 64 bits hold any long double's mantissa; two 32-bit halves keep it exact everywhere.
    const long double scaled = std::ldexp(f, 64);
    // Each half is an integer of at most 32 bits, which a double holds exactly on its way into an
    // mpz_class. For x = 1, f is 0.5 and e is 1, so high is 2^31, low is 0, and the result is 2^63
    // · 2^−63.
    const long double high = std::trunc(std::ldexp(scaled, -32));
    const long double low = scaled - std::ldexp(high, 32);
    return {(mpz_class(static_cast<double>(high)) << 32) + mpz_class(static_cast<double>(low)),
            long(e) - 64};
}

// Newton steps whose residuals are exact: p and p' are evaluated in integers at the dyadic
// value of z, so rounding in the evaluation cannot limit the result, and the root comes out
// right to the last places of a long double however close its neighbours are. A polish that
// would leave `reach` of the start is undone.
LongComplex exactPolish(const QList<mpz_class>& a, LongComplex z, long double reach) {
    const qsizetype n = a.size() - 1;
    const LongComplex start = z;
    // A start on the real axis stays on it, because the imaginary step is then set to 0.
    const bool real = z.imag() == 0;
    for (int round = 0; round < 6; ++round) {
        const Dyadic re = dyadicOf(z.real());
        // dyadicOf gives 0 an exponent of −64, which would enlarge the common scale for no gain;
        // hence the separate cases for a zero part.
        const Dyadic im = dyadicOf(z.imag());
        // A zero part has no exponent of its own.
        const long e = z.imag() == 0   ? re.exponent
                       : z.real() == 0 ? im.exponent
                                       : std::min(re.exponent, im.exponent);
        // x = (mr + i·mi) · 2^−s; every term of p is scaled by 2^(s·n) and of p' by
        // 2^(s·(n−1)), so that all of them are integers.
        const long s = e < 0 ? -e : 0;
        const long base = e < 0 ? e : 0;
        // Both parts are brought to the smaller exponent. For 0.5 + 3i the exponents are −64 and
        // −62, so s is 64, mr stays 2^63 and mi is shifted by 2 to 3·2^64; divided by 2^64 they
        // give 0.5 and 3 again.
        const mpz_class mr =
            z.real() == 0 ? mpz_class(0) : mpz_class(re.mantissa << (re.exponent - base));
        const mpz_class mi =
            z.imag() == 0 ? mpz_class(0) : mpz_class(im.mantissa << (im.exponent - base));
        // Estimates the size of the largest numbers before any of them is built. Past the limit
        // the loop stops and the value reached so far is returned, so a large input costs
        // precision, not time or memory.
        const std::size_t bits = (bitLength(mr) + bitLength(mi) + std::size_t(s)) * std::size_t(n) +
                                 bitLength(a[0]) + bitLength(a[n]);
        if (bits > 8 * kMaxIntegerBits) {
            break;
        }
        mpz_class pr = a[n];
        mpz_class pi = 0;
        mpz_class dr = 0;
        mpz_class di = 0;
        for (qsizetype k = n - 1; k >= 0; --k) {
            // d = d·x + p (its scale is one power of x lower), then p = p·x + a[k].
            mpz_class ndr = dr * mr - di * mi + pr;
            // Both new parts need the old dr and di, so they are computed into temporaries before
            // either is replaced.
            mpz_class ndi = dr * mi + di * mr + pi;
            dr = std::move(ndr);
            di = std::move(ndi);
            // After the pass for k, p is scaled by 2^(s·(n−k)), so a[k] is shifted by the same
            // amount before it joins the sum. Without the shift the terms would be added at
            // different scales.
            mpz_class npr = pr * mr - pi * mi + (a[k] << (mp_bitcnt_t(s) * mp_bitcnt_t(n - k)));
            mpz_class npi = pr * mi + pi * mr;
            pr = std::move(npr);
            pi = std::move(npi);
        }
        // A zero norm means the derivative vanishes at z, so there is no Newton step to take.
        const mpz_class norm = dr * dr + di * di;
        if (norm == 0) {
            break;
        }
        // This is p/p' written as p·conj(p')/|p'|². p carries one factor 2^s more than p', and
        // ldexp takes it off again. The quotient stays an exact fraction up to the conversion, so
        // cancellation in p costs no digits.
        const long double stepRe =
            std::ldexp(Fraction(pr * dr + pi * di, norm).toLongDouble(), int(-s));
        const long double stepIm =
            real ? 0.0L : std::ldexp(Fraction(pi * dr - pr * di, norm).toLongDouble(), int(-s));
        const LongComplex step(stepRe, stepIm);
        if (!std::isfinite(std::abs(step))) {
            break;
        }
        z -= step;
        if (!(std::abs(z - start) < reach)) {
            return start;
        }
        if (std::abs(step) <= 2 * std::numeric_limits<long double>::epsilon() * std::abs(z)) {
            break;
        }
    }
    return z;
}

// All roots of a polynomial without repeated roots, of degree 3 or more: the simultaneous
// iteration finds them, Newton polishes each, and the Sturm count says how many are real, so
// a real root carries no stray imaginary part and a complex pair is an exact pair.
QList<Approximation> numericRoots(const Coefficients& f) {
    // Past the double range the iteration has nothing to work on, and an overflow inside
    // it leaves NaN: either way there is no answer to show.
    QList<double> values;
    QList<long double> wide;
    values.reserve(f.size());
    // The long double copies serve only the first polish. If one of them is not finite, that
    // polish is skipped and the roots of the iteration go on as they are.
    bool wideUsable = true;
    for (const Fraction& x : f) {
        values.append(x.toDouble());
        if (!representable(values.last())) {
            throw SolverSizeError();
        }
        wide.append(x.toLongDouble());
        wideUsable = wideUsable && std::isfinite(wide.last());
    }
    const ComplexRoots found = solvePolynomialRoots(values);
    const qsizetype n = found.re.size();
    QList<LongComplex> z;
    for (qsizetype j = 0; j < n; ++j) {
        if (!representable(found.re[j]) || !representable(found.im[j])) {
            throw SolverSizeError();
        }
        z.append(LongComplex(found.re[j], found.im[j]));
    }
    // Half the distance to the nearest other start: a polish may not go further.
    QList<long double> reach(n, std::numeric_limits<long double>::infinity());
    for (qsizetype j = 0; j < n; ++j) {
        for (qsizetype k = 0; k < n; ++k) {
            if (k != j) {
                // Two equal starts give a reach of 0, with which newtonPolish returns its start
                // unchanged.
                reach[j] = std::min(reach[j], std::abs(z[j] - z[k]) / 2);
            }
        }
    }
    if (wideUsable) {
        for (qsizetype j = 0; j < n; ++j) {
            z[j] = newtonPolish(wide, z[j], reach[j]);
        }
    }
    // −1 stands for an unknown count and selects the fallback test in the loop below.
    int realCount = -1;
    try {
        realCount = realRootCount(f);
    } catch (const SolverSizeError&) {
        // Too large to count exactly: the size of the imaginary part decides instead.
    }
    QList<qsizetype> order(n);
    for (qsizetype j = 0; j < n; ++j) {
        order[j] = j;
    }
    // The imaginary part is measured against the size of the root; the added 1 avoids a division
    // by zero at the origin and stops tiny roots from looking strongly complex.
    const auto flatness = [&](qsizetype j) {
        return std::fabs(z[j].imag()) / (std::abs(z[j]) + 1);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return flatness(a) < flatness(b); });
    QList<Approximation> roots;
    QList<Approximation> nonReal;
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype j = order[i];
        // With a known count the flattest roots are taken as the real ones. If a cubic has one
        // real root, the root that sorts first is real and the other two go to pairConjugates,
        // however small their imaginary parts are. Without a count, a root is real when its
        // imaginary part is under a billionth of its size plus 1.
        const bool real = realCount >= 0
                              ? i < realCount
                              : std::fabs(z[j].imag()) < (std::fabs(z[j].real()) + 1) * 1e-9L;
        if (!real) {
            nonReal.append({z[j].real(), z[j].imag()});
            continue;
        }
        // Two close real roots may have come out as a near-conjugate pair: starting each
        // from its own side keeps them from polishing into the same root.
        long double x = z[j].real() + z[j].imag();
        // A pair near 1 ± 0.001i starts from 1.001 and 0.999. The real instance of newtonPolish is
        // named explicitly, so the result cannot leave the real axis.
        if (wideUsable) {
            x = newtonPolish<long double>(wide, x, reach[j]);
        }
        roots.append({x, 0});
    }
    pairConjugates(nonReal);
    const QList<mpz_class> a = integerCoefficients(f);
    const auto polish = [&](const Approximation& r) {
        // This limit follows the size of the root and not the distance to its neighbours: a root
        // at 9 may move by less than 1e-3·(9 + 1) = 0.01.
        const long double reach = 1e-3L * (std::abs(LongComplex(r.re, r.im)) + 1);
        const LongComplex p = exactPolish(a, LongComplex(r.re, r.im), reach);
        return Approximation{p.real(), p.imag()};
    };
    QList<Approximation> polished;
    for (const Approximation& r : roots) {
        polished.append(polish(r));
    }
    // Two real roots polished into one: the factor has no repeated root, so keep both as
    // they were.
    for (qsizetype i = 0; i < polished.size(); ++i) {
        for (qsizetype j = i + 1; j < polished.size(); ++j) {
            if (polished[i].re == polished[j].re) {
                polished[i] = roots[i];
                polished[j] = roots[j];
            }
        }
    }
    // Only the upper root is polished and the lower one is mirrored from it; polishing both could
    // leave them different in the last places. An unpaired last root is left out by the loop
    // bound.
    for (qsizetype i = 0; i + 1 < nonReal.size(); i += 2) {
        const Approximation upper = polish(nonReal[i + 1]);
        nonReal[i] = {upper.re, -upper.im};
        nonReal[i + 1] = upper;
    }
    // Real roots come first, then the pairs. The order is not final, since solveHigherDegree sorts
    // all its roots by value.
    polished.append(nonReal);
    return polished;
}

// Evaluates by Horner's rule in exact fractions. If the numbers grow too large, the root counts as
// not proven, so it stays approximate and the solution as a whole does not fail.
bool isExactRoot(const Coefficients& c, const Fraction& r) {
    try {
        Fraction value = c.last();
        for (qsizetype k = c.size() - 2; k >= 0; --k) {
            value = value * r + c[k];
        }
        return value.isZero();
    } catch (const SolverSizeError&) {
        return false;
    }
}

// An integral long double, exactly: a double would round it past 2^53.
mpz_class integerOf(long double whole) {
    // floor, unlike truncation, keeps low between 0 and 2^32 − 1 for negative values too. For −1,
    // high is −1 and low is 4294967295, and −2^32 + 4294967295 is −1 again.
    const long double high = std::floor(whole / 4294967296.0L);
    const long double low = whole - high * 4294967296.0L;
    return (mpz_class(static_cast<double>(high)) << 32) + mpz_class(static_cast<double>(low));
}

// A rational root close to `x`, among the continued-fraction convergents of x that the
// rational root theorem allows (numerator dividing the constant, denominator the lead).
std::optional<Fraction> rationalRootNear(const Coefficients& c, const QList<mpz_class>& a,
                                         long double x) {
    // Written as a negation so that NaN is turned away together with values that are too large.
    if (!(std::fabs(x) < 1e18L)) {
        return std::nullopt;
    }
    const long double tolerance = 1e-6L * (std::fabs(x) + 1);
    // The usual start values for the recurrence of convergents h/k. For x = 2.5 the first term 2
    // gives 2/1, the rest is 1/0.5 = 2, and the second term gives (2·2 + 1)/(2·1 + 0) = 5/2.
    mpz_class h1 = 1;
    mpz_class h2 = 0;
    mpz_class k1 = 0;
    mpz_class k2 = 1;
    long double rest = x;
    for (int i = 0; i < 40; ++i) {
        const long double whole = std::floor(rest);
        const mpz_class term = integerOf(whole);
        const mpz_class h = term * h1 + h2;
        const mpz_class k = term * k1 + k2;
        // Denominators do not shrink from one convergent to the next, so nothing later could come
        // back under this bound.
        if (bitLength(k) > 40) {
            break;
        }
        const long double value =
            static_cast<long double>(h.get_d()) / static_cast<long double>(k.get_d());
        // The cheap tests run first. Closeness and divisibility only admit a candidate; the exact
        // evaluation in isExactRoot decides.
        if (std::fabs(value - x) <= tolerance && h != 0 &&
            mpz_divisible_p(a.last().get_mpz_t(), k.get_mpz_t()) &&
            mpz_divisible_p(a.first().get_mpz_t(), h.get_mpz_t())) {
            const Fraction candidate(h, k);
            if (isExactRoot(c, candidate)) {
                return candidate;
            }
        }
        const long double part = rest - whole;
        // The remaining part is down to rounding noise, and its reciprocal would produce a huge
        // and meaningless next term.
        if (part < 1e-12L) {
            break;
        }
        rest = 1 / part;
        h2 = h1;
        h1 = h;
        k2 = k1;
        k1 = k;
    }
    return std::nullopt;
}

// A factor of degree 3 or more: rational roots that the numeric roots point to are divided
// out exactly (into `rational`, ascending), and what is left keeps its numeric roots.
struct NumericFactor {
    // The quotient after the rational roots are divided out; its degree can be anything down to 0.
    Coefficients rest;
    // Stays empty when rest has dropped below degree 3. Such a rest has to be solved exactly by
    // the caller.
    QList<Approximation> roots;
    QList<Fraction> rational;
};
NumericFactor solveNumericFactor(Coefficients f) {
    NumericFactor out;
    // Each round that finds rational roots lowers the degree, so the loop ends. The numeric roots
    // are computed afresh for the quotient, so those finally kept belong to rest itself.
    while (f.size() >= 4) {
        const QList<Approximation> roots = numericRoots(f);
        const QList<mpz_class> a = integerCoefficients(f);
        QList<Fraction> found;
        for (const Approximation& r : roots) {
            // A clearly complex root cannot be rational. The small allowance lets through a real
            // root that still carries some imaginary noise.
            if (std::fabs(r.im) > 1e-6L * (std::fabs(r.re) + 1)) {
                continue;
            }
            const std::optional<Fraction> q = rationalRootNear(f, a, r.re);
            // Two approximations may lead to the same fraction. It may be divided out only once,
            // because a second division would leave a remainder that syntheticDivide drops.
            if (q && std::find(found.cbegin(), found.cend(), *q) == found.cend()) {
                found.append(*q);
            }
        }
        if (found.isEmpty()) {
            out.roots = roots;
            break;
        }
        for (const Fraction& q : found) {
            // Each q was proven to be a root and they all differ, so the later ones are still
            // roots of the quotient left by the earlier ones.
            f = syntheticDivide(f, q);
            out.rational.append(q);
        }
    }
    std::sort(out.rational.begin(), out.rational.end(),
              [](const Fraction& x, const Fraction& y) { return x.compare(y) < 0; });
    out.rest = std::move(f);
    return out;
}

void appendNumeric(QList<PolynomialRoot>& roots, const QList<Approximation>& found,
                   int multiplicity) {
    for (const Approximation& a : found) {
        double re = double(a.re);
        const double im = double(a.im);
        // Clears rounding noise around zero, so that a purely imaginary root is not shown with a
        // tiny real part or a minus sign before the zero.
        if (std::fabs(re) < 1e-12) {
            re = 0;
        }
        for (int m = 0; m < multiplicity; ++m) {
            roots.append({QString(), re, im, false});
        }
    }
}

// The exact roots of a factor of degree 1 or 2.
QList<PolynomialRoot> lowDegreeRoots(const Coefficients& f) {
    if (f.size() == 3) {
        return quadraticRoots(f[2], f[1], f[0]);
    }
    const Fraction r = -f[0] / f[1];
    return {{fractionLatex(r), r.toDouble(), 0, true}};
}

// The same roots with integer coefficients of no common divisor, the leading one positive.
Coefficients primitiveForm(const Coefficients& f) {
    const QList<mpz_class> a = integerCoefficients(f);
    // 0 is the neutral start for a gcd, since gcd(0, x) is |x|.
    mpz_class g = 0;
    for (const mpz_class& x : a) {
        mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), x.get_mpz_t());
    }
    // A negative divisor flips all the signs at once. 4/3 − 2x gives the list 4, −6 after
    // clearing; g is 2, becomes −2, and the result is −2, 3, that is 3x − 2 with the same root
    // 2/3.
    if (a.last() < 0) {
        g = -g;
    }
    Coefficients out;
    for (const mpz_class& x : a) {
        out.append(Fraction::fromInteger(x / g));
    }
    return out;
}

// Also carries a remainder without repeated roots, then with multiplicity 1. `numeric` is filled
// only for factors of degree 3 or more.
struct RepeatedFactor {
    Coefficients coefficients;  // primitive
    int multiplicity = 1;
    NumericFactor numeric;
};

// lead · Π factor^m = 0, the factors in brackets.
QString factoredLatex(const Fraction& lead, const QList<RepeatedFactor>& factors,
                      const QString& v) {
    QString text;
    if (lead == Fraction(-1)) {
        text = u"-"_qs;
    } else if (!lead.isOne()) {
        text = fractionLatex(lead);
    }
    for (const RepeatedFactor& f : factors) {
        // A factor whose roots were all rational has been divided down to a constant, which
        // primitiveForm makes 1, so leaving it out does not change the product.
        if (f.coefficients.size() < 2) {
            continue;
        }
        text += u'(' + polynomialLatex(f.coefficients, v) + u')';
        if (f.multiplicity > 1) {
            text += u"^{"_qs + QString::number(f.multiplicity) + u'}';
        }
    }
    return text + u"=0"_qs;
}

// Works on its own copy of c and shortens it as roots are found. Roots are gathered in any order,
// then sorted and numbered at the end, so the x_1, x_2 of the answers follow the size of the roots
// and not the order of the steps.
SolveResult solveHigherDegree(const QString& v, QList<Fraction> c, Steps steps,
                              QList<PolynomialRoot>* rootsOut) {
    QList<PolynomialRoot> roots;
    // Dropping a zero constant term divides by x. x³ − x has the list 0, −1, 0, 1; it yields the
    // root 0 and leaves x² − 1. This has to come first, because findRationalRoot gives up on a
    // zero constant.
    while (c.size() > 1 && c[0].isZero()) {
        roots.append({u"0"_qs, 0, 0, true});
        c.removeFirst();
    }
    // Stops at degree 2, where the formula gives exact roots anyway. A repeated rational root is
    // found again on the quotient and listed once for each time.
    while (c.size() > 3) {
        const std::optional<Fraction> r = findRationalRoot(c);
        if (!r) {
            break;
        }
        roots.append({fractionLatex(*r), r->toDouble(), 0, true});
        c = syntheticDivide(c, *r);
    }
    // A remainder with repeated roots is solved factor by factor: the numeric method
    // converges slowly at a repeated root and leaves it split into different values.
    QList<SquareFreeFactor> parts;
    if (c.size() >= 4) {
        try {
            parts = squareFreeFactors(c);
        } catch (const SolverSizeError&) {
            // When the splitting grows too large, the remainder is treated as one factor and
            // solved numerically as a whole.
            parts.clear();
        }
    }
    // A single part of multiplicity 1 means that there is nothing to split, so the remainder takes
    // the ordinary path.
    const bool repeated = parts.size() > 1 || (parts.size() == 1 && parts[0].multiplicity > 1);
    QList<RepeatedFactor> factors;
    if (repeated) {
        for (const SquareFreeFactor& part : parts) {
            RepeatedFactor f{primitiveForm(part.coefficients), part.multiplicity, {}};
            if (f.coefficients.size() >= 4) {
                f.numeric = solveNumericFactor(f.coefficients);
            }
            factors.append(std::move(f));
        }
    } else if (c.size() >= 4) {
        NumericFactor numeric = solveNumericFactor(c);
        // c becomes what is left once the rational roots are gone. It may fall to degree 2 or
        // less, and then one of the exact branches below handles it.
        c = numeric.rest;
        factors.append({c, 1, std::move(numeric)});
    }
    // These roots must be added before the next block, which prints each root gathered so far as
    // rational by its latex. Numeric roots have an empty latex and join only later.
    for (const RepeatedFactor& f : factors) {
        for (const Fraction& r : f.numeric.rational) {
            for (int m = 0; m < f.multiplicity; ++m) {
                roots.append({fractionLatex(r), r.toDouble(), 0, true});
            }
        }
    }
    if (!roots.isEmpty()) {
        steps.append(SolveStep::explanation(
            translate(u"نبحث عن الجذور النسبية (نظرية الجذر النسبي) ونقسم عليها:")));
        QStringList found;
        for (const PolynomialRoot& r : roots) {
            found.append(variableLatex(v) + u'=' + r.latex);
        }
        steps.append(SolveStep::formula(found.join(u",\\; "_qs)));
    }
    if (repeated) {
        // Dividing out monic (x − r) keeps the leading coefficient of the remainder.
        Fraction lead = c.last();
        for (RepeatedFactor& f : factors) {
            // The rational roots of this factor are already listed, so only what remains of it is
            // printed and solved.
            if (!f.numeric.rational.isEmpty()) {
                f.coefficients = primitiveForm(f.numeric.rest);
            }
            // Takes out the leading coefficients that primitiveForm gave the factors, so that the
            // printed product equals the remainder. 4x⁴ + 4x² + 1 is (2x² + 1)², so lead becomes
            // 4/2² = 1 and is not printed.
            lead = lead / f.coefficients.last().power(f.multiplicity);
        }
        steps.append(SolveStep::explanation(
            translate(u"للباقي جذور مكرّرة، فنكتبه حاصل ضرب عوامل بلا جذور مكرّرة، ويتكرّر كل "
                      u"جذر بقدر أسّ عامله:")));
        steps.append(SolveStep::formula(factoredLatex(lead, factors, v)));
        for (const RepeatedFactor& f : factors) {
            const qsizetype size = f.coefficients.size();
            if (size < 2) {
                continue;
            }
            if (size == 2) {
                steps.append(SolveStep::explanation(translate(u"نحلّ العامل من الدرجة الأولى:")));
            } else if (size == 3) {
                steps.append(SolveStep::explanation(translate(u"نحلّ العامل التربيعي:")));
            } else {
                steps.append(
                    SolveStep::explanation(translate(u"نحسب جذور هذا العامل عددياً (تقريبية):")));
            }
            steps.append(SolveStep::formula(polynomialLatex(f.coefficients, v) + u"=0"_qs));
            if (size <= 3) {
                // A factor that began with degree 3 or more can arrive here too, once its rational
                // roots have been divided out.
                const QList<PolynomialRoot> exact = lowDegreeRoots(f.coefficients);
                for (const PolynomialRoot& r : exact) {
                    for (int m = 0; m < f.multiplicity; ++m) {
                        roots.append(r);
                    }
                }
            } else {
                appendNumeric(roots, f.numeric.roots, f.multiplicity);
            }
        }
    } else if (c.size() == 3) {
        // Sizes 3, 2 and 4 or more each have a branch. Size 1 needs none, because all the roots
        // were found on the way down to a constant.
        roots.append(quadraticRoots(c[2], c[1], c[0]));
        steps.append(SolveStep::explanation(translate(u"نحلّ المعادلة التربيعية المتبقية:")));
        steps.append(SolveStep::formula(polynomialLatex(c, v) + u"=0"_qs));
    } else if (c.size() == 2) {
        const Fraction r = -c[0] / c[1];
        roots.append({fractionLatex(r), r.toDouble(), 0, true});
    } else if (c.size() >= 4) {
        steps.append(SolveStep::explanation(
            translate(u"لا توجد جذور نسبية للباقي، فنحسب الجذور عددياً (تقريبية):")));
        steps.append(SolveStep::formula(polynomialLatex(c, v) + u"=0"_qs));
        // Without repeated roots, a remainder of this size was put into `factors` above as its
        // only entry.
        appendNumeric(roots, factors.first().numeric.roots, 1);
    }
    // Sorts by real part, then by imaginary part, which keeps a conjugate pair together with the
    // lower root first.
    std::stable_sort(roots.begin(), roots.end(),
                     [](const PolynomialRoot& a, const PolynomialRoot& b) {
                         return a.re < b.re || (a.re == b.re && a.im < b.im);
                     });
    const bool numeric =
        std::any_of(roots.cbegin(), roots.cend(), [](const PolynomialRoot& r) { return !r.exact; });
    QList<QString> answers;
    for (qsizetype i = 0; i < roots.size(); ++i) {
        const PolynomialRoot& r = roots[i];
        const QString name = rootName(v, int(i + 1));
        QString imaginary;
        if (r.im != 0) {
            imaginary =
                (r.im > 0 ? u"+"_qs : u"-"_qs) + formatSolverNumber(std::fabs(r.im)) + u"\\,i"_qs;
        }
        const QString approx = name + u"\\approx "_qs + formatSolverNumber(r.re) + imaginary;
        if (r.exact) {
            QString answer = name + u'=' + r.latex;
            // A decimal value is added only where the exact form is hard to read, with a root sign
            // or an imaginary part. Plain fractions stand without one.
            if ((r.im != 0 || r.latex.contains(u"sqrt")) && representable(r.re) &&
                representable(r.im)) {
                answer += u",\\; "_qs + approx;
            }
            answers.append(answer);
        } else {
            answers.append(approx);
        }
    }
    SolveResult result = finish(std::move(steps), answers);
    if (numeric) {
        result.note = translate(u"بعض الجذور تقريبية.");
    }
    if (rootsOut) {
        *rootsOut = roots;
    }
    return result;
}

// Σ a[k]·p^k·q^(n−k) modulo 2^61 − 1: a cheap test that rules out almost every candidate.
constexpr std::uint64_t kPrime = (std::uint64_t(1) << 61) - 1;

// Since 2^61 is 1 modulo kPrime, the bits above position 61 can simply be added to those below.
// The same with 7 = 2^3 − 1: 5·6 = 30 = 3·8 + 6, and 3 + 6 = 9 reduces to 2. One subtraction is
// enough for arguments below kPrime, as the sum then stays under 2·kPrime.
std::uint64_t mulMod(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    std::uint64_t r = std::uint64_t(p & kPrime) + std::uint64_t(p >> 61);
    return r >= kPrime ? r - kPrime : r;
}

std::uint64_t residue(const mpz_class& n) {
    const mpz_class prime(std::to_string(kPrime));
    mpz_class r = n % prime;
    // The remainder in GMP takes the sign of n, so a negative one is lifted into the range from 0
    // to kPrime − 1.
    if (r < 0) {
        r += prime;
    }
    return std::stoull(r.get_str());
}

}  // namespace

QString linearTermLatex(const Fraction& a, const QString& variable) {
    const QString x = variableLatex(variable);
    if (a.isOne()) {
        return x;
    }
    if (a == Fraction(-1)) {
        return u'-' + x;
    }
    return fractionLatex(a) + x;
}

SolveResult solvePolynomialEquation(const QString& variable, const Polynomial& p,
                                    QList<PolynomialRoot>* roots) {
    // No terms at all means 0 = 0, which holds for each value. `roots` is left untouched, and so
    // it is in the contradiction case below.
    if (p.size() == 0) {
        SolveResult r;
        r.note = translate(u"المعادلة صحيحة لأي قيمة للمتغيّر.");
        return r;
    }
    qint64 degree = 0;
    for (auto it = p.terms().cbegin(); it != p.terms().cend(); ++it) {
        // A term without the variable counts as power 0.
        degree = std::max(degree, parseMonomialKey(it.key()).value(variable, 0));
    }
    QList<Fraction> c(degree + 1);
    for (auto it = p.terms().cbegin(); it != p.terms().cend(); ++it) {
        // The value is assigned, not added, so the polynomial must have at most one term for each
        // power and no second variable. x³ − 2 fills the list as −2, 0, 0, 1.
        c[parseMonomialKey(it.key()).value(variable, 0)] = it.value();
    }
    Steps steps;
    steps.append(SolveStep::explanation(translate(u"ننقل كل الحدود إلى طرف واحد ونرتّب:")));
    steps.append(SolveStep::formula(polynomialLatex(c, variable) + u"=0"_qs));
    // The single coefficient is a nonzero constant, so the equation reads like 5 = 0.
    if (degree == 0) {
        SolveResult r = finish(std::move(steps), {});
        r.note = translate(u"لا يوجد حل: المعادلة تؤدي إلى تناقض.");
        return r;
    }
    if (degree == 1) {
        return solveLinearEquation(variable, c[1], c[0], std::move(steps), roots);
    }
    if (degree == 2) {
        return solveQuadraticEquation(variable, c[2], c[1], c[0], std::move(steps), roots);
    }
    return solveHigherDegree(variable, std::move(c), std::move(steps), roots);
}

QString surdLatex(const Fraction& x0, const Fraction& k, const mpz_class& s, bool imaginary,
                  const QString& sign) {
    QString text;
    // A zero x0 is not printed, and neither is a plus sign that would then stand in front. With k
    // = 1 and s = 2 the signs give √2, −√2 or ±√2.
    if (x0.isZero()) {
        if (sign == u"-") {
            text = u"-"_qs;
        } else if (sign.trimmed() == u"\\pm") {
            text = u"\\pm "_qs;
        }
    } else {
        text = fractionLatex(x0) + sign;
    }
    QString surd = k.isOne() ? QString() : fractionLatex(k);
    if (s > 1) {
        surd += u"\\sqrt{"_qs + integerText(s) + u'}';
    }
    if (imaginary) {
        surd += u" i"_qs;
    }
    // Only k = 1, s = 1 and a real root leave nothing to print, so the factor 1 has to be written
    // out.
    return text + (surd.isEmpty() ? u"1"_qs : surd);
}

// Returns o and s with n = o²·s; n must be positive. For 72, t = 2 divides three times and gives o
// = 2 and s = 2 with m = 9, then t = 3 divides twice and makes o = 6: 72 = 6²·2.
std::pair<mpz_class, mpz_class> splitSquareFactor(const mpz_class& n) {
    mpz_class o = 1;
    mpz_class s = 1;
    mpz_class m = n;
    for (unsigned long t = 2; t <= 100000 && mpz_class(t) * t <= m; ++t) {
        unsigned long e = 0;
        while (mpz_divisible_ui_p(m.get_mpz_t(), t)) {
            m /= t;
            ++e;
        }
        if (e > 0) {
            mpz_class f;
            mpz_ui_pow_ui(f.get_mpz_t(), t, e / 2);
            o *= f;
            if (e % 2 == 1) {
                s *= t;
            }
        }
    }
    // What trial division leaves is either a perfect square or goes into s whole. The product
    // stays right in both cases, but s can still contain the square of a prime above 100000.
    if (m > 1) {
        const mpz_class r = integerSqrt(m);
        if (r * r == m) {
            o *= r;
        } else {
            s *= m;
        }
    }
    return {o, s};
}

mpz_class integerSqrt(const mpz_class& n) {
    // 0, 1 and negative numbers come back unchanged, which keeps negative input away from
    // mpz_sqrt.
    if (n < 2) {
        return n;
    }
    mpz_class r;
    mpz_sqrt(r.get_mpz_t(), n.get_mpz_t());
    return r;
}

std::optional<Fraction> exactSqrt(const Fraction& f) {
    if (f.isNegative()) {
        return std::nullopt;
    }
    // Numerator and denominator are tested separately: 4/9 gives 2/3, while 2/9 gives nothing.
    // This needs lowest terms, since 8/2 would be turned down although it equals 4.
    const mpz_class n = integerSqrt(f.numerator());
    const mpz_class d = integerSqrt(f.denominator());
    if (n * n != f.numerator() || d * d != f.denominator()) {
        return std::nullopt;
    }
    return Fraction(n, d);
}

// Divisors are found in pairs t and n/t, so the list is not sorted: 12 gives 1, 12, 2, 6, 3, 4.
// The inner test keeps the root of a square from being listed twice.
QList<std::uint64_t> divisorsOf(std::uint64_t n) {
    QList<std::uint64_t> list;
    for (std::uint64_t t = 1; t * t <= n; ++t) {
        if (n % t == 0) {
            list.append(t);
            if (t != n / t) {
                list.append(n / t);
            }
        }
    }
    return list;
}

// Tries p/q with p dividing the constant and q the leading coefficient. An empty result does not
// prove that there is no rational root, because inputs over the size limits are given up too;
// solveNumericFactor may still find such a root from its approximation.
std::optional<Fraction> findRationalRoot(const QList<Fraction>& coefficients) {
    const qsizetype n = coefficients.size() - 1;
    const QList<mpz_class> a = integerCoefficients(coefficients);
    const mpz_class p0 = ::abs(a[0]);
    const mpz_class pn = ::abs(a[n]);
    // 40 bits keep the trial division in divisorsOf to about a million steps.
    if (bitLength(p0) > 40 || bitLength(pn) > 40 || p0 == 0) {
        return std::nullopt;
    }
    const QList<std::uint64_t> numerators = divisorsOf(std::stoull(p0.get_str()));
    const QList<std::uint64_t> denominators = divisorsOf(std::stoull(pn.get_str()));
    if (qint64(numerators.size()) * qint64(denominators.size()) > 200000) {
        return std::nullopt;
    }
    QList<std::uint64_t> mods;
    mods.reserve(n + 1);
    for (const mpz_class& k : a) {
        mods.append(residue(k));
    }
    // p/q with gcd 1 is a root exactly when Σ a[k]·p^k·q^(n−k) is zero; the fraction value
    // is that sum over q^n.
    const auto isRoot = [&](std::int64_t p, std::uint64_t q) {
        const std::uint64_t pm = p < 0 ? kPrime - std::uint64_t(-p) : std::uint64_t(p);
        std::uint64_t sum = mods[n];
        std::uint64_t qPower = 1;
        for (qsizetype k = n - 1; k >= 0; --k) {
            // qPower is q^(n−k) when a[k] joins the sum. For 2x − 3 at 3/2 the sum starts at 2 and
            // becomes 2·3 + (−3)·2 = 0.
            qPower = mulMod(qPower, q);
            sum = mulMod(sum, pm) + mulMod(mods[k], qPower);
            if (sum >= kPrime) {
                sum -= kPrime;
            }
        }
        // A nonzero residue proves that p/q is not a root. A zero residue only suggests that it
        // is, so the sum is then formed again in full integers.
        if (sum != 0) {
            return false;
        }
        mpz_class exact = a[n];
        mpz_class qPow = 1;
        const mpz_class pz(std::to_string(p));
        const mpz_class qz(std::to_string(q));
        for (qsizetype k = n - 1; k >= 0; --k) {
            qPow *= qz;
            exact = exact * pz + a[k] * qPow;
        }
        return exact == 0;
    };
    for (const std::uint64_t p : numerators) {
        for (const std::uint64_t q : denominators) {
            // A fraction that can be reduced equals another candidate in the lists, since divisors
            // of p and q are in them as well.
            if (std::gcd(p, q) != 1) {
                continue;
            }
            for (const std::int64_t signedP : {std::int64_t(p), -std::int64_t(p)}) {
                if (isRoot(signedP, q)) {
                    return Fraction(mpz_class(std::to_string(signedP)),
                                    mpz_class(std::to_string(q)));
                }
            }
        }
    }
    return std::nullopt;
}

// Divides by (x − r) and drops the final carry, which is the remainder, so r must be a root. For
// x² − 5x + 6 and r = 2 the carries are 1, −3 and 0, which leaves x − 3.
QList<Fraction> syntheticDivide(const QList<Fraction>& coefficients, const Fraction& r) {
    const qsizetype n = coefficients.size() - 1;
    QList<Fraction> q(n);
    Fraction carry = coefficients[n];
    for (qsizetype k = n - 1; k >= 0; --k) {
        q[k] = carry;
        carry = carry * r + coefficients[k];
    }
    return q;
}

// The simultaneous iteration is the Durand–Kerner method: each estimate is corrected by the value
// of the monic polynomial divided by the product of its distances to the other estimates. There is
// no sign of failure; after 2000 rounds the last estimates are returned as they are, and
// numericRoots rejects those that are not finite.
ComplexRoots solvePolynomialRoots(const QList<double>& coefficients) {
    using C = std::complex<double>;
    const qsizetype n = coefficients.size() - 1;
    QList<double> m(n);
    double radius = 1;
    for (qsizetype k = 0; k < n; ++k) {
        m[k] = coefficients[k] / coefficients[n];
        // 1 plus the largest coefficient size bounds the roots of a monic polynomial. The cap
        // below keeps huge coefficients from throwing the starting points so far out that their
        // powers overflow.
        radius = std::max(radius, std::fabs(m[k]) + 1);
    }
    radius = std::min(radius, 1e6);
    QList<C> z(n);
    for (qsizetype j = 0; j < n; ++j) {
        // The offset keeps the starting points from lying symmetrically about the real axis. For n
        // = 3 the angles are about 0.4, 2.49 and 4.59.
        const double theta = 2 * std::numbers::pi * double(j) / double(n) + 0.4;
        z[j] = (radius / 2) * C(std::cos(theta), std::sin(theta));
    }
    for (int round = 0; round < 2000; ++round) {
        double change = 0;
        for (qsizetype j = 0; j < n; ++j) {
            C p = 1;
            for (qsizetype k = n - 1; k >= 0; --k) {
                p = p * z[j] + m[k];
            }
            C q = 1;
            for (qsizetype k = 0; k < n; ++k) {
                if (k != j) {
                    q *= z[j] - z[k];
                }
            }
            // Two estimates coincide, so the correction is undefined. This one waits for a later
            // round, when the other may have moved.
            if (q == C(0)) {
                continue;
            }
            const C w = p / q;
            // The new value is used at once by the estimates that follow in the same round.
            z[j] -= w;
            // std::max would drop a NaN; a NaN change must not end the iteration.
            const double size = std::fabs(w.real()) + std::fabs(w.imag());
            if (!(size <= change)) {
                change = size;
            }
        }
        if (change < 1e-13) {
            break;
        }
    }
    ComplexRoots roots;
    for (const C& v : z) {
        roots.re.append(v.real());
        roots.im.append(v.imag());
    }
    return roots;
}

// Gives the roots with their exact latex filled in, unlike solveQuadraticEquation, and writes no
// steps. A double root comes back once. With a negative a the rational pair is in descending
// order, which solveHigherDegree settles by sorting.
QList<PolynomialRoot> quadraticRoots(const Fraction& a, const Fraction& b, const Fraction& c) {
    const Fraction d = b * b - Fraction(4) * a * c;
    const Fraction x0 = -b / (Fraction(2) * a);
    if (d.isZero()) {
        return {{fractionLatex(x0), x0.toDouble(), 0, true}};
    }
    if (const std::optional<Fraction> q = exactSqrt(d)) {
        const Fraction r1 = (-b - *q) / (Fraction(2) * a);
        const Fraction r2 = (-b + *q) / (Fraction(2) * a);
        return {{fractionLatex(r1), r1.toDouble(), 0, true},
                {fractionLatex(r2), r2.toDouble(), 0, true}};
    }
    // For x² − 2, d is 8, so k = 1 and s = 2, and the two roots read −√2 and √2. The doubles
    // beside them serve for sorting and for the decimal value.
    const Surd surd = surdOf(d, a);
    const double offset = sqrtTimes(surd.s, surd.k);
    const double re = x0.toDouble();
    if (d.isNegative()) {
        return {{surdLatex(x0, surd.k, surd.s, true, u"-"_qs), re, -offset, true},
                {surdLatex(x0, surd.k, surd.s, true, u"+"_qs), re, offset, true}};
    }
    return {{surdLatex(x0, surd.k, surd.s, false, u"-"_qs), re - offset, 0, true},
            {surdLatex(x0, surd.k, surd.s, false, u"+"_qs), re + offset, 0, true}};
}

}  // namespace velnor
