#pragma once

#include "math/latex_parser.h"
#include "math/solver_latex.h"

#include <QString>

namespace velnor {

// The only entry for callers outside the solver: never throws; failures come back as the
// result's error.
SolveResult solveEquationSafely(const QString& text);

// Raise SolverError (or, for internal faults, anything else).
SolveResult solveEquation(const QString& text);
SolveResult checkStatement(const ParsedEquation& line);
SolveResult evaluateOnly(const MathExpr& expr);
SolveResult solveNumerically(const QString& variable, const ParsedEquation& line);

// The roots solveNumerically keeps, before any is dropped for display. Raises
// SolverSizeError when the search would pass its work budget, or when a constant exponent
// is beyond what a double holds exactly (2^53).
QList<double> numericRoots(const QString& variable, const ParsedEquation& line);

}  // namespace velnor
