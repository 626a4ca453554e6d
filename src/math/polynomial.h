#pragma once

#include "math/fraction.h"
#include "math/math_expr.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace velnor {

// Limits of expansion, checked before the work they bound (NotPolynomialError beyond):
// the terms of a result, the term pairs one multiplication may visit, and the exponent
// of any one variable in a monomial.
inline constexpr qsizetype kMaxPolynomialTerms = 4000;
inline constexpr qint64 kMaxMultiplyPairs = 250000;
inline constexpr qint64 kMaxVariableExponent = 100;
// |e| of a single power.
inline constexpr qint64 kMaxPowerExponent = 20;

// A map from monomial key to a non-zero coefficient. The key is "" for the constant term,
// else "name:exponent" entries sorted by name in code-unit order, joined by ",": "x:1,y:3".
class Polynomial {
public:
    using Terms = QMap<QString, Fraction>;

    Polynomial() = default;
    static Polynomial fromVariable(const QString& name);
    static Polynomial fromConstant(const Fraction& c);

    const Terms& terms() const { return terms_; }
    qsizetype size() const { return terms_.size(); }

    Polynomial add(const Polynomial& q) const;
    Polynomial negate() const;
    Polynomial subtract(const Polynomial& q) const;
    Polynomial multiply(const Polynomial& q) const;
    Polynomial scale(const Fraction& c) const;
    Polynomial power(int n) const;

    bool isConstant() const;
    Fraction constantTerm() const;
    QSet<QString> variables() const;

private:
    void addTerm(const QString& key, const Fraction& c);
    Terms terms_;
};

// Dense polynomials in one variable: coefficients[i] belongs to x^i, and the last one is
// not zero (the zero polynomial is the empty list). Every operation below raises
// SolverSizeError when an integer would outgrow the cap, so callers decide what to do with
// a polynomial too large to treat exactly.
using Coefficients = QList<Fraction>;

Coefficients trimmedCoefficients(Coefficients c);
Coefficients derivativeOf(const Coefficients& c);
// a = quotient·b + remainder, with the remainder's degree below b's; b not zero.
struct PolynomialDivision {
    Coefficients quotient;
    Coefficients remainder;
};
PolynomialDivision dividePolynomials(const Coefficients& a, const Coefficients& b);
// The monic greatest common divisor; empty when both are zero.
Coefficients polynomialGcd(Coefficients a, Coefficients b);

// c = lead(c) · Π factor^multiplicity, the factors monic, without repeated roots, pairwise
// coprime, of degree 1 or more and listed by rising multiplicity (Yun's algorithm).
struct SquareFreeFactor {
    Coefficients coefficients;
    int multiplicity = 1;
};
QList<SquareFreeFactor> squareFreeFactors(const Coefficients& c);

// The number of distinct real roots, from the signs of a Sturm sequence at ±∞.
int realRootCount(const Coefficients& c);

// "x:2,y:1" → {x: 2, y: 1}; "" → {}.
QMap<QString, qint64> parseMonomialKey(const QString& key);

// Raises NotPolynomialError (also when an integer would outgrow kMaxIntegerBits).
Polynomial toPolynomial(const MathExpr& expr);

// "2.50" → 5/2, ".5" → 1/2, "5." → 5; nothing for any other text. Raises SolverSizeError
// for a text too long to hold within kMaxIntegerBits.
std::optional<Fraction> fractionFromDecimal(const QString& text);

}  // namespace velnor
