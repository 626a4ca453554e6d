#pragma once

#include "math/latex_parser.h"
#include "math/solver_latex.h"

#include <QList>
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

// What the numeric search finds in [-100, 100].
struct NumericRoots {
    struct Stretch {
        double from;
        double to;
        // An open end: the value there holds, but F is undefined just past it.
        bool fromOpen = false;
        bool toOpen = false;
    };
    // Increasing, without near duplicates.
    QList<double> roots;
    // Where the difference of the sides is 0 by itself: every value there solves it.
    QList<Stretch> everyValue;
    // Stretches of the grid where the difference is 0 as a double only because a factor
    // underflows: not roots, and said so.
    QList<Stretch> tooSmall;
    // False when the search stopped early, once `enough` answers were certain.
    bool complete = true;
};

// Raises SolverSizeError when the search would pass its work budget, or when a constant
// exponent is beyond what a double holds exactly (2^53). With `enough` above 0 the search
// stops once that many answers (roots and stretches) are certain, and returns only those
// below where it stopped.
NumericRoots searchNumericRoots(const QString& variable, const ParsedEquation& line,
                                qsizetype enough = 0);

// The roots solveNumerically keeps, before any is dropped for display: the whole search.
QList<double> numericRoots(const QString& variable, const ParsedEquation& line);

}  // namespace velnor
