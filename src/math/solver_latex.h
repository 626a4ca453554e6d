#pragma once

#include "math/fraction.h"

#include <QList>
#include <QString>

#include <optional>

namespace velnor {

// One line of a worked solution: a plain, translated text or a LaTeX line, never both.
struct SolveStep {
    static SolveStep explanation(QString text) { return {std::move(text), std::nullopt}; }
    static SolveStep formula(QString latex) { return {std::nullopt, std::move(latex)}; }
    std::optional<QString> text;
    std::optional<QString> latex;
};

// What every solver operation returns. A result with an error has no steps and no answers.
struct SolveResult {
    QList<SolveStep> steps;
    QList<QString> answers;  // LaTeX, one per line
    std::optional<QString> note;
    std::optional<QString> error;
};

QString fractionLatex(const Fraction& f);
// "" for an integer, else "\approx " and the value's formatSolverNumber.
QString approxSuffix(const Fraction& f);
// A negative value in parentheses, for substituting into a formula.
QString parenthesizedFraction(const Fraction& f);
// coefficients[i] is the coefficient of name^i.
QString polynomialLatex(const QList<Fraction>& coefficients, const QString& name);
QString variableLatex(const QString& name);
// Six significant digits, shortest round-trip text, "\times10^{n}" outside [1e-6, 1e21);
// "?" for NaN and infinities.
QString formatSolverNumber(double x);

}  // namespace velnor
