// The equation line parser: it refuses what it cannot read with its own error, and refuses
// nesting past its depth cap instead of running out of stack. What it reads, printed back
// as LaTeX (the solver's own text for variables), reads again to the same tree.
#include "fuzz_target.h"

#include "math/latex_parser.h"
#include "math/solver_latex.h"

#include <algorithm>
#include <optional>

namespace velnor::fuzz::latex_parser {

// Prints a tree with as few brackets as the grammar allows, so a long flat chain stays flat,
// and counts the constructs it nests (brackets, groups, signs, commands): each takes one
// level of the parser's depth cap.
class Printer {
public:
    // The calls go from the loosest binding to the tightest: sum, product, signedTerm, power,
    // atom. Each prints its own operators and hands anything else down; atom puts brackets round
    // what is still compound and starts again at sum. So the product of a+b and c reaches atom
    // with a+b and prints as (a+b)*c, with a nesting of 1.
    QString print(const MathExpr& e) {
        QString out;
        sum(e, out, 0);
        return out;
    }
    // The maximum is not reset between prints, so it describes one tree only if the printer is
    // used once.
    int nesting() const { return deepest_; }

private:
    static bool isBinary(const MathExpr& e, std::initializer_list<char16_t> ops) {
        if (e.kind != ExprKind::Binary) {
            return false;
        }
        const QString& op = as<BinaryNode>(e).op;
        // Only the first character of the operator is compared, so the operator must not be empty.
        return std::find(ops.begin(), ops.end(), op[0].unicode()) != ops.end();
    }

    void enter(int level) { deepest_ = std::max(deepest_, level); }

    // The left operand stays at this rank and the right one goes a rank tighter, as the operators
    // group to the left. (a-b)-c prints as a-b-c, while a-(b-c) keeps its brackets; without them
    // it would read back as the other tree.
    void sum(const MathExpr& e, QString& out, int level) {
        if (isBinary(e, {u'+', u'-'})) {
            const auto& b = as<BinaryNode>(e);
            sum(*b.left, out, level);
            out += b.op;
            product(*b.right, out, level);
            return;
        }
        product(e, out, level);
    }

    void product(const MathExpr& e, QString& out, int level) {
        if (isBinary(e, {u'*', u'/'})) {
            const auto& b = as<BinaryNode>(e);
            product(*b.left, out, level);
            out += b.op;
            // The right operand may carry a sign but not a bare product: a/(b*c) keeps its
            // brackets, and a times minus b prints as a*-b.
            signedTerm(*b.right, out, level);
            return;
        }
        signedTerm(e, out, level);
    }

    // The operand is again a signed term, so a double minus on x prints as --x and counts two
    // levels. A negated product is bracketed, -(a*b), which keeps it apart from (-a)*b, printed as
    // -a*b.
    void signedTerm(const MathExpr& e, QString& out, int level) {
        if (e.kind == ExprKind::Negate) {
            enter(level + 1);
            out += u'-';
            signedTerm(*as<NegateNode>(e).operand, out, level + 1);
            return;
        }
        power(e, out, level);
    }

    void power(const MathExpr& e, QString& out, int level) {
        if (isBinary(e, {u'^'})) {
            const auto& b = as<BinaryNode>(e);
            // The base must be an atom: (-x)^2 prints as (-x)^{2}, while the negation of x^2
            // prints as -x^{2}. The exponent needs no round brackets, because the braces already
            // enclose it.
            atom(*b.left, out, level);
            enter(level + 1);
            out += u"^{"_qs;
            sum(*b.right, out, level + 1);
            out += u'}';
            return;
        }
        atom(e, out, level);
    }

    void atom(const MathExpr& e, QString& out, int level) {
        switch (e.kind) {
            case ExprKind::Number:
                out += as<NumberNode>(e).text;
                return;
            case ExprKind::Variable:
                out += variableLatex(as<VariableNode>(e).name);
                return;
            case ExprKind::Constant:
                out += as<ConstantNode>(e).name == u"pi" ? u"\\pi"_qs : u"e"_qs;
                return;
            case ExprKind::Function:
                // The level is raised here and recorded in function(), whose arguments then stay
                // on that level: sin of sin of x comes to 2.
                function(as<FunctionNode>(e), out, level + 1);
                return;
            // These two leave the switch to be bracketed below; the other kinds have returned.
            case ExprKind::Negate:
            case ExprKind::Binary:
                break;
        }
        enter(level + 1);
        out += u'(';
        sum(e, out, level + 1);
        out += u')';
    }

    void function(const FunctionNode& f, QString& out, int level) {
        enter(level);
        if (f.function == FunctionKind::Abs) {
            out += u'|';
            sum(*f.argument, out, level);
            out += u'|';
            return;
        }
        if (f.function == FunctionKind::Sqrt) {
            out += u"\\sqrt"_qs;
            // A null index means a plain square root, printed without the square brackets.
            if (f.index) {
                out += u'[';
                sum(*f.index, out, level);
                out += u']';
            }
            out += u'{';
            sum(*f.argument, out, level);
            out += u'}';
            return;
        }
        out += u'\\' + functionName(f.function) + u'(';
        sum(*f.argument, out, level);
        out += u')';
    }

    static QString functionName(FunctionKind kind) {
        switch (kind) {
            case FunctionKind::Sin:
                return u"sin"_qs;
            case FunctionKind::Cos:
                return u"cos"_qs;
            case FunctionKind::Tan:
                return u"tan"_qs;
            case FunctionKind::Cot:
                return u"cot"_qs;
            case FunctionKind::Sec:
                return u"sec"_qs;
            case FunctionKind::Csc:
                return u"csc"_qs;
            case FunctionKind::Asin:
                return u"arcsin"_qs;
            case FunctionKind::Acos:
                return u"arccos"_qs;
            case FunctionKind::Atan:
                return u"arctan"_qs;
            case FunctionKind::Sinh:
                return u"sinh"_qs;
            case FunctionKind::Cosh:
                return u"cosh"_qs;
            case FunctionKind::Tanh:
                return u"tanh"_qs;
            case FunctionKind::Exp:
                return u"exp"_qs;
            case FunctionKind::Ln:
                return u"ln"_qs;
            case FunctionKind::Log:
                return u"log"_qs;
            // function() prints these two itself and returns before asking for a name.
            case FunctionKind::Sqrt:
            case FunctionKind::Abs:
                break;
        }
        return {};
    }

    int deepest_ = 0;
};

// Two missing nodes are equal and a missing one differs from a present one, which matters for the
// optional root index. Numbers are compared by their text, not their value, so 1 and 1.0 would
// count as different.
bool sameTree(const MathExpr* a, const MathExpr* b) {
    if (!a || !b) {
        return a == b;
    }
    if (a->kind != b->kind) {
        return false;
    }
    switch (a->kind) {
        case ExprKind::Number:
            return as<NumberNode>(*a).text == as<NumberNode>(*b).text;
        case ExprKind::Variable:
            return as<VariableNode>(*a).name == as<VariableNode>(*b).name;
        case ExprKind::Constant:
            return as<ConstantNode>(*a).name == as<ConstantNode>(*b).name;
        case ExprKind::Negate:
            return sameTree(as<NegateNode>(*a).operand.get(), as<NegateNode>(*b).operand.get());
        case ExprKind::Binary: {
            const auto& x = as<BinaryNode>(*a);
            const auto& y = as<BinaryNode>(*b);
            return x.op == y.op && sameTree(x.left.get(), y.left.get()) &&
                   sameTree(x.right.get(), y.right.get());
        }
        case ExprKind::Function: {
            const auto& x = as<FunctionNode>(*a);
            const auto& y = as<FunctionNode>(*b);
            return x.function == y.function && sameTree(x.argument.get(), y.argument.get()) &&
                   sameTree(x.index.get(), y.index.get());
        }
    }
    return false;
}

// Only SolverError counts as a refusal; any other exception passes through and ends the run as a
// failure.
std::optional<ParsedEquation> parsed(const QString& line) {
    try {
        return parseEquationLine(line);
    } catch (const SolverError&) {
        return std::nullopt;
    }
}

// The side printed and read again: the same tree, unless the printed text is past the
// parser's caps.
void checkReprint(const ExprPtr& side) {
    // The right side of an equation may be absent, and then there is nothing to print.
    if (!side) {
        return;
    }
    Printer printer;
    const QString text = printer.print(*side);
    const std::optional<ParsedEquation> again = parsed(text);
    if (!again) {
        // Printing can add brackets, so the text may be longer or deeper than the line it came
        // from. A refusal is accepted only when one of the two caps is exceeded; a short, shallow
        // text has to be read.
        VELNOR_FUZZ_CHECK(text.size() > kMaxEquationLength || printer.nesting() > kMaxParseDepth);
        return;
    }
    // One side alone was printed, without an equals sign, so the second reading must give a left
    // side only.
    VELNOR_FUZZ_CHECK(!again->right);
    VELNOR_FUZZ_CHECK(sameTree(side.get(), again->left.get()));
}

}  // namespace velnor::fuzz::latex_parser

VELNOR_FUZZ_TARGET(latex_parser) {
    using namespace velnor;
    using namespace velnor::fuzz::latex_parser;
    // Invalid UTF-8 becomes replacement characters, so every input makes some line to parse.
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<ParsedEquation> equation = parsed(line);
    if (!equation) {
        return;
    }
    // The left side is dereferenced below without another test, so it has to be there.
    VELNOR_FUZZ_CHECK(equation->left);
    checkReprint(equation->left);
    checkReprint(equation->right);
    // Every walk of an accepted tree finishes, whatever value it comes to.
    QSet<QString> names;
    // Only the left side is walked and evaluated here; the right side is covered by its reprint
    // alone.
    collectVariables(*equation->left, names);
    QHash<QString, double> values;
    for (const QString& name : names) {
        // Each variable found gets the same value, so the evaluation meets no name without one.
        values.insert(name, 1.5);
    }
    // The result is dropped. The call stands outside parsed(), so even a SolverError thrown here
    // would end the run.
    evaluateExpression(*equation->left, values);
}
