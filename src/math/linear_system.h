#pragma once

#include "math/latex_parser.h"
#include "math/solver_latex.h"

#include <QList>

namespace velnor {

// Larger systems give "could not solve" before elimination, whose cost grows as m·n².
inline constexpr qsizetype kMaxSystemEquations = 50;
inline constexpr qsizetype kMaxSystemUnknowns = 50;

// At least two lines. Raises SolverError with the text the user is to see.
SolveResult solveLinearSystem(const QList<ParsedEquation>& lines);

}  // namespace velnor
