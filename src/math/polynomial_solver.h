#pragma once

#include "math/fraction.h"
#include "math/polynomial.h"
#include "math/solver_latex.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>

namespace velnor {

// One root for the answer list; latex is empty for a root found only numerically.
struct PolynomialRoot {
    QString latex;
    double re = 0;
    double im = 0;
    bool exact = false;
};

// `roots`, when given, receives every root as computed, before formatting (for checks).
SolveResult solvePolynomialEquation(const QString& variable, const Polynomial& p,
                                    QList<PolynomialRoot>* roots = nullptr);

QList<PolynomialRoot> quadraticRoots(const Fraction& a, const Fraction& b, const Fraction& c);
QString surdLatex(const Fraction& x0, const Fraction& k, const mpz_class& s, bool imaginary,
                  const QString& sign);
// (o, s) with n = o²·s.
std::pair<mpz_class, mpz_class> splitSquareFactor(const mpz_class& n);
mpz_class integerSqrt(const mpz_class& n);
std::optional<Fraction> exactSqrt(const Fraction& f);
// coefficients[i] belongs to x^i.
std::optional<Fraction> findRationalRoot(const QList<Fraction>& coefficients);
QList<std::uint64_t> divisorsOf(std::uint64_t n);
QList<Fraction> syntheticDivide(const QList<Fraction>& coefficients, const Fraction& r);

struct ComplexRoots {
    QList<double> re;
    QList<double> im;
};
// Durand–Kerner on coefficients[0..n], n ≥ 1; always returns n values.
ComplexRoots solvePolynomialRoots(const QList<double>& coefficients);

QString linearTermLatex(const Fraction& a, const QString& variable);

}  // namespace velnor
