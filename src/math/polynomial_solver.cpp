#include "math/polynomial_solver.h"

#include "base/translation.h"
#include "math/solver_error.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace velnor {

namespace {

using Steps = QList<SolveStep>;

QString rootName(const QString& v, int k) {
    return variableLatex(v + u'_' + QString::number(k));
}

bool representable(double v) {
    return std::isfinite(v);
}

// An approximation beyond the double range would read "?": the exact form stands alone.
QString finiteApproxSuffix(const Fraction& f) {
    return representable(f.toDouble()) ? approxSuffix(f) : QString();
}

double sqrtTimes(const mpz_class& s, const Fraction& k) {
    return std::sqrt(nearestDouble(s)) * k.toDouble();
}

// √|d| = o·√s / den, so the roots are x0 ± k·√s with k = |o / (den·2a)|.
struct Surd {
    Fraction k;
    mpz_class s;
};
Surd surdOf(const Fraction& d, const Fraction& a) {
    const mpz_class n = ::abs(d.numerator());
    const auto [o, s] = splitSquareFactor(n * d.denominator());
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

SolveResult solveLinearEquation(const QString& v, const Fraction& a, const Fraction& b, Steps steps,
                                QList<PolynomialRoot>* roots) {
    const Fraction r = -b / a;
    const QString x = variableLatex(v);
    steps.append(SolveStep::formula(linearTermLatex(a, v) + u'=' + fractionLatex(-b)));
    if (!a.isOne()) {
        steps.append(SolveStep::formula(x + u"=\\frac{"_qs + fractionLatex(-b) + u"}{"_qs +
                                        fractionLatex(a) + u'}'));
    }
    if (roots) {
        roots->append({fractionLatex(r), r.toDouble(), 0, true});
    }
    return finish(std::move(steps), {x + u'=' + fractionLatex(r) + finiteApproxSuffix(r)});
}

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
    if (d.isZero()) {
        steps.append(SolveStep::explanation(translate(u"Δ = 0، فللمعادلة جذر حقيقي واحد (مكرّر):")));
        steps.append(SolveStep::formula(x + u"=\\frac{-b}{2a}="_qs + fractionLatex(x0)));
        answers.append(x + u'=' + fractionLatex(x0) + finiteApproxSuffix(x0));
        if (roots) {
            roots->append({fractionLatex(x0), x0.toDouble(), 0, true});
        }
        return finish(std::move(steps), answers);
    }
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
            roots->append({QString(), x0.toDouble(), -offset, true});
            roots->append({QString(), x0.toDouble(), offset, true});
        }
        return finish(std::move(steps), answers);
    }
    steps.append(SolveStep::explanation(translate(u"Δ > 0، فللمعادلة جذران حقيقيان مختلفان:")));
    steps.append(SolveStep::formula(formula));
    if (const std::optional<Fraction> q = exactSqrt(d)) {
        Fraction r1 = (-b - *q) / (Fraction(2) * a);
        Fraction r2 = (-b + *q) / (Fraction(2) * a);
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

SolveResult solveHigherDegree(const QString& v, QList<Fraction> c, Steps steps,
                              QList<PolynomialRoot>* rootsOut) {
    QList<PolynomialRoot> roots;
    while (c.size() > 1 && c[0].isZero()) {
        roots.append({u"0"_qs, 0, 0, true});
        c.removeFirst();
    }
    while (c.size() > 3) {
        const std::optional<Fraction> r = findRationalRoot(c);
        if (!r) {
            break;
        }
        roots.append({fractionLatex(*r), r->toDouble(), 0, true});
        c = syntheticDivide(c, *r);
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
    bool numeric = false;
    if (c.size() == 3) {
        roots.append(quadraticRoots(c[2], c[1], c[0]));
        steps.append(SolveStep::explanation(translate(u"نحلّ المعادلة التربيعية المتبقية:")));
        steps.append(SolveStep::formula(polynomialLatex(c, v) + u"=0"_qs));
    } else if (c.size() == 2) {
        const Fraction r = -c[0] / c[1];
        roots.append({fractionLatex(r), r.toDouble(), 0, true});
    } else if (c.size() >= 4) {
        numeric = true;
        steps.append(SolveStep::explanation(
            translate(u"لا توجد جذور نسبية للباقي، فنحسب الجذور عددياً (تقريبية):")));
        steps.append(SolveStep::formula(polynomialLatex(c, v) + u"=0"_qs));
        // Past the double range the iteration has nothing to work on, and an overflow inside
        // it leaves NaN: either way there is no answer to show.
        QList<double> values;
        values.reserve(c.size());
        for (const Fraction& f : c) {
            values.append(f.toDouble());
            if (!representable(values.last())) {
                throw SolverSizeError();
            }
        }
        const ComplexRoots found = solvePolynomialRoots(values);
        for (qsizetype j = 0; j < found.re.size(); ++j) {
            double re = found.re[j];
            double im = found.im[j];
            if (!representable(re) || !representable(im)) {
                throw SolverSizeError();
            }
            if (std::fabs(im) < (std::fabs(re) + 1) * 1e-9) {
                im = 0;
            }
            if (std::fabs(re) < 1e-12) {
                re = 0;
            }
            roots.append({QString(), re, im, false});
        }
    }
    std::stable_sort(roots.begin(), roots.end(),
                     [](const PolynomialRoot& a, const PolynomialRoot& b) {
                         return a.re < b.re || (a.re == b.re && a.im < b.im);
                     });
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

std::uint64_t mulMod(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    std::uint64_t r = std::uint64_t(p & kPrime) + std::uint64_t(p >> 61);
    return r >= kPrime ? r - kPrime : r;
}

std::uint64_t residue(const mpz_class& n) {
    const mpz_class prime(std::to_string(kPrime));
    mpz_class r = n % prime;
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
    if (p.size() == 0) {
        SolveResult r;
        r.note = translate(u"المعادلة صحيحة لأي قيمة للمتغيّر.");
        return r;
    }
    qint64 degree = 0;
    for (auto it = p.terms().cbegin(); it != p.terms().cend(); ++it) {
        degree = std::max(degree, parseMonomialKey(it.key()).value(variable, 0));
    }
    QList<Fraction> c(degree + 1);
    for (auto it = p.terms().cbegin(); it != p.terms().cend(); ++it) {
        c[parseMonomialKey(it.key()).value(variable, 0)] = it.value();
    }
    Steps steps;
    steps.append(SolveStep::explanation(translate(u"ننقل كل الحدود إلى طرف واحد ونرتّب:")));
    steps.append(SolveStep::formula(polynomialLatex(c, variable) + u"=0"_qs));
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
    return text + (surd.isEmpty() ? u"1"_qs : surd);
}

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
    const mpz_class n = integerSqrt(f.numerator());
    const mpz_class d = integerSqrt(f.denominator());
    if (n * n != f.numerator() || d * d != f.denominator()) {
        return std::nullopt;
    }
    return Fraction(n, d);
}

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

std::optional<Fraction> findRationalRoot(const QList<Fraction>& coefficients) {
    const qsizetype n = coefficients.size() - 1;
    mpz_class l = 1;
    for (const Fraction& f : coefficients) {
        mpz_lcm(l.get_mpz_t(), l.get_mpz_t(), f.denominator().get_mpz_t());
    }
    QList<mpz_class> a;
    a.reserve(n + 1);
    for (const Fraction& f : coefficients) {
        a.append(f.numerator() * (l / f.denominator()));
    }
    const mpz_class p0 = ::abs(a[0]);
    const mpz_class pn = ::abs(a[n]);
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
            qPower = mulMod(qPower, q);
            sum = mulMod(sum, pm) + mulMod(mods[k], qPower);
            if (sum >= kPrime) {
                sum -= kPrime;
            }
        }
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

ComplexRoots solvePolynomialRoots(const QList<double>& coefficients) {
    using C = std::complex<double>;
    const qsizetype n = coefficients.size() - 1;
    QList<double> m(n);
    double radius = 1;
    for (qsizetype k = 0; k < n; ++k) {
        m[k] = coefficients[k] / coefficients[n];
        radius = std::max(radius, std::fabs(m[k]) + 1);
    }
    radius = std::min(radius, 1e6);
    QList<C> z(n);
    for (qsizetype j = 0; j < n; ++j) {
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
            if (q == C(0)) {
                continue;
            }
            const C w = p / q;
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
