/*
 * Turns exact fractions, polynomials, variable names and doubles into LaTeX text for the solver's
 * steps and answers. The functions keep no state and build on one another: polynomials are
 * assembled from fraction and variable text, and the approximation suffix uses the number
 * formatter. Exact values are printed exactly; only formatSolverNumber rounds.
 */
#include "math/solver_latex.h"

#include "math/latex_parser.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace velnor {

// The sign is written in front of the fraction, so -3/4 gives -\frac{3}{4} and not a negative
// numerator.
QString fractionLatex(const Fraction& f) {
    const mpz_class m = ::abs(f.numerator());
    const QString sign = f.isNegative() ? QStringLiteral("-") : QString();
    if (f.isInteger()) {
        return sign + integerText(m);
    }
    return sign + QStringLiteral("\\frac{") + integerText(m) + QStringLiteral("}{") +
           integerText(f.denominator()) + u'}';
}

QString approxSuffix(const Fraction& f) {
    if (f.isInteger()) {
        return QString();
    }
    return QStringLiteral("\\approx ") + formatSolverNumber(f.toDouble());
}

QString parenthesizedFraction(const Fraction& f) {
    if (f.isNegative()) {
        return u'(' + fractionLatex(f) + u')';
    }
    return fractionLatex(f);
}

// Writes terms from the highest power down, taking the sign from the coefficient and the digits
// from its absolute value: [-3, 0, 1] in x gives x^{2}-3. A plus is written only between terms.
QString polynomialLatex(const QList<Fraction>& coefficients, const QString& name) {
    QString text;
    for (qsizetype power = coefficients.size() - 1; power >= 0; --power) {
        const Fraction& c = coefficients[power];
        if (c.isZero()) {
            continue;
        }
        if (c.isNegative()) {
            text += u'-';
        } else if (!text.isEmpty()) {
            text += u'+';
        }
        const Fraction m = c.abs();
        // The constant term is handled before the check for 1, because a coefficient of 1 is left
        // out only when a variable follows it.
        if (power == 0) {
            text += fractionLatex(m);
            continue;
        }
        if (!m.isOne()) {
            text += fractionLatex(m);
        }
        text += variableLatex(name);
        if (power >= 2) {
            text += QStringLiteral("^{") + QString::number(power) + u'}';
        }
    }
    // An empty list and one of zeros both end here with no text.
    return text.isEmpty() ? QStringLiteral("0") : text;
}

// Splits at the first underscore and braces the rest, so x_12 becomes x_{12} and not x_1 followed
// by 2. A name ending in its only underscore loses it.
QString variableLatex(const QString& name) {
    const qsizetype underscore = name.indexOf(u'_');
    QString base = underscore < 0 ? name : name.left(underscore);
    const QString subscript = underscore < 0 ? QString() : name.mid(underscore + 1);
    if (isGreekName(base)) {
        base.prepend(u'\\');
    }
    if (subscript.isEmpty()) {
        return base;
    }
    return base + QStringLiteral("_{") + subscript + u'}';
}

QString formatSolverNumber(double x) {
    if (!std::isfinite(x)) {
        return QStringLiteral("?");
    }
    // Six significant digits, read back: the rounding happens in decimal, as printed.
    char buffer[64];
    auto written =
        std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::scientific, 5);
    double a = 0;
    std::from_chars(buffer, written.ptr, a);
    // Also catches negative zero, which would otherwise print with a minus.
    if (a == 0) {
        return QStringLiteral("0");
    }
    const double magnitude = std::fabs(a);
    // The range is tested on the rounded value: 9.999999e-7 has become 1e-6 by now and prints as
    // 0.000001.
    if (magnitude >= 1e-6 && magnitude < 1e21) {
        written = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::fixed);
        std::string_view plain(buffer, written.ptr - buffer);
        if (plain.ends_with(".0")) {
            plain.remove_suffix(2);
        }
        return QString::fromLatin1(plain.data(), qsizetype(plain.size()));
    }
    // The shortest scientific text is split at the e: 1.5e-07 gives the mantissa 1.5 and the
    // exponent -7, joined as 1.5\times10^{-7}.
    written = std::to_chars(buffer, buffer + sizeof buffer, a, std::chars_format::scientific);
    const std::string_view text(buffer, written.ptr - buffer);
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    if (mantissa.ends_with(".0")) {
        mantissa.remove_suffix(2);
    }
    // to_chars writes "e-07" and "e+22": the exponent is read as an integer.
    std::string_view exponentText = text.substr(e + 1);
    // from_chars accepts a minus but no plus; with the plus left in, parsing would fail and the
    // exponent stay 0.
    if (exponentText.starts_with('+')) {
        exponentText.remove_prefix(1);
    }
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    return QString::fromLatin1(mantissa.data(), qsizetype(mantissa.size())) +
           QStringLiteral("\\times10^{") + QString::number(exponent) + u'}';
}

}  // namespace velnor
