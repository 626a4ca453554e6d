#pragma once

#include <QString>

#include <memory>

namespace velnor {

// The expression tree of one side of an equation. Nodes are immutable once built and
// shared; every traversal switches on `kind` and casts, so the node types carry data only.
enum class ExprKind { Number, Variable, Constant, Negate, Binary, Function };

struct MathExpr;
using ExprPtr = std::shared_ptr<const MathExpr>;

struct MathExpr {
    const ExprKind kind;

protected:
    explicit MathExpr(ExprKind k) : kind(k) {}
};

// Defined with the evaluator: the nearest double of a number's text, ∞ past the range.
double numberTextValue(const QString& text);

// The number's text exactly as typed ("12", "3.5", ".5", "5."), and its value read once: the
// numeric search evaluates every node tens of thousands of times.
struct NumberNode : MathExpr {
    explicit NumberNode(QString t)
        : MathExpr(ExprKind::Number), text(std::move(t)), value(numberTextValue(text)) {}
    const QString text;
    const double value;
};

// A letter with an optional "_" subscript (x_1), or a Greek name without its backslash.
struct VariableNode : MathExpr {
    explicit VariableNode(QString n) : MathExpr(ExprKind::Variable), name(std::move(n)) {}
    const QString name;
};

// "e" or "pi".
struct ConstantNode : MathExpr {
    explicit ConstantNode(QString n)
        : MathExpr(ExprKind::Constant),
          name(std::move(n)),
          value(name == u"pi" ? 3.141592653589793 : 2.718281828459045) {}
    const QString name;
    const double value;
};

struct NegateNode : MathExpr {
    explicit NegateNode(ExprPtr o) : MathExpr(ExprKind::Negate), operand(std::move(o)) {}
    const ExprPtr operand;
};

// op is one of "+", "-", "*", "/", "^".
struct BinaryNode : MathExpr {
    BinaryNode(QString o, ExprPtr l, ExprPtr r)
        : MathExpr(ExprKind::Binary), op(std::move(o)), left(std::move(l)), right(std::move(r)) {}
    const QString op;
    const ExprPtr left;
    const ExprPtr right;
};

// What the twenty function names and |…| stand for, resolved when parsed so that an
// evaluation never compares names. Synonyms (asin, arcsin; log, lg) share one.
enum class FunctionKind {
    Sqrt,
    Sin,
    Cos,
    Tan,
    Cot,
    Sec,
    Csc,
    Asin,
    Acos,
    Atan,
    Sinh,
    Cosh,
    Tanh,
    Exp,
    Ln,
    Log,
    Abs
};

// Only Sqrt may have an index.
struct FunctionNode : MathExpr {
    FunctionNode(FunctionKind f, ExprPtr a, ExprPtr i = nullptr)
        : MathExpr(ExprKind::Function), function(f), argument(std::move(a)), index(std::move(i)) {}
    const FunctionKind function;
    const ExprPtr argument;
    const ExprPtr index;
};

template <typename Node>
const Node& as(const MathExpr& e) {
    return static_cast<const Node&>(e);
}

}  // namespace velnor
