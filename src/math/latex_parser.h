#pragma once

#include "math/math_expr.h"
#include "math/solver_error.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace velnor {

// Longer texts, and trees nested deeper, give the generic parse error: the parse, every
// walk of the tree and its destruction recurse once per level, so these bound the stack.
inline constexpr qsizetype kMaxEquationLength = 4000;  // UTF-16 code units
inline constexpr int kMaxParseDepth = 256;

struct MathToken {
    enum class Kind { Num, Id, Sym, Cmd };
    Kind kind;
    QString text;
    bool operator==(const MathToken&) const = default;
};

struct ParsedEquation {
    ExprPtr left;
    ExprPtr right;  // null when the line has no "="
};

// All of these raise SolverError with a translated text on bad input.
QList<MathToken> tokenizeLatex(const QString& line);
ParsedEquation parseEquationLine(const QString& line);
// Parses a whole token list as one expression.
ExprPtr parseExpressionTokens(QList<MathToken> tokens);

// Never fails: whatever is undefined (a missing variable, a pole, a bad domain) is NaN.
double evaluateExpression(const MathExpr& expr, const QHash<QString, double>& values);
// The same with one variable set, as the numeric search evaluates: no lookup by hash.
double evaluateAt(const MathExpr& expr, const QString& variable, double value);
// One function of a value, as the evaluation applies it (a square root without its index).
double applyFunction(FunctionKind function, double argument);

void collectVariables(const MathExpr& expr, QSet<QString>& names);

// The ten Greek names a variable may have, without their backslash.
bool isGreekName(const QString& name);

}  // namespace velnor
