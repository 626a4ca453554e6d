#include "math/latex_parser.h"

#include "base/translation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace velnor {
namespace {

using Kind = MathToken::Kind;

struct FunctionName {
    const char16_t* name;
    FunctionKind kind;
};

// Tried in this order at every letter: a longer name that begins with a shorter one first.
constexpr FunctionName kFunctionNames[] = {
    {u"arcsin", FunctionKind::Asin}, {u"arccos", FunctionKind::Acos},
    {u"arctan", FunctionKind::Atan}, {u"sinh", FunctionKind::Sinh},
    {u"cosh", FunctionKind::Cosh},   {u"tanh", FunctionKind::Tanh},
    {u"sqrt", FunctionKind::Sqrt},   {u"asin", FunctionKind::Asin},
    {u"acos", FunctionKind::Acos},   {u"atan", FunctionKind::Atan},
    {u"sin", FunctionKind::Sin},     {u"cos", FunctionKind::Cos},
    {u"tan", FunctionKind::Tan},     {u"cot", FunctionKind::Cot},
    {u"sec", FunctionKind::Sec},     {u"csc", FunctionKind::Csc},
    {u"exp", FunctionKind::Exp},     {u"log", FunctionKind::Log},
    {u"ln", FunctionKind::Ln},       {u"lg", FunctionKind::Log}};

constexpr const char16_t* kGreekNames[] = {u"alpha",  u"beta", u"gamma", u"delta", u"theta",
                                           u"lambda", u"mu",   u"sigma", u"phi",   u"omega"};

constexpr char16_t kSymbols[] = u"+-*/^_(){}[]=,|.";

bool isAsciiLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

std::optional<FunctionKind> functionKind(const QString& name) {
    for (const FunctionName& f : kFunctionNames) {
        if (name == QStringView(f.name)) {
            return f.kind;
        }
    }
    return std::nullopt;
}

[[noreturn]] void failGeneric() {
    throw SolverError(translate(u"تعذّر فهم المعادلة. راجع الأقواس والرموز."));
}

bool isSym(const MathToken* t, char16_t c) {
    return t && t->kind == Kind::Sym && t->text.size() == 1 && t->text[0] == c;
}
bool isCmd(const MathToken* t, QStringView name) {
    return t && t->kind == Kind::Cmd && t->text == name;
}

bool canStartImplicitFactor(const MathToken& t) {
    switch (t.kind) {
        case Kind::Num:
        case Kind::Id:
            return true;
        case Kind::Sym:
            return isSym(&t, u'(') || isSym(&t, u'{') || isSym(&t, u'|');
        case Kind::Cmd:
            return t.text != u"cdot" && t.text != u"times" && t.text != u"ast" && t.text != u"div";
    }
    return false;
}

// Recursive descent over one side's tokens. Every construct that nests (a bracket, a group,
// a sign, a power, a command with its arguments) takes one level of `depth_`; every cycle of
// the recursion passes one, so the recursion stays within about kMaxParseDepth levels. A flat
// + − × ÷ chain is a loop, not a nesting: it takes no level however long, and the tree it
// leans into is bounded by the length of the line.
class LatexParser {
public:
    // Owns its list outright: parseExponent rewrites a token in place while pointers into
    // the list are live, so the list must not detach then.
    explicit LatexParser(QList<MathToken> tokens) : tokens_(std::move(tokens)) { tokens_.detach(); }

    ExprPtr parseWhole() {
        ExprPtr e = parseSum();
        if (pos_ < tokens_.size()) {
            failGeneric();
        }
        return e;
    }

private:
    class Level {
    public:
        explicit Level(int& depth) : depth_(depth) {
            if (++depth_ > kMaxParseDepth) {
                failGeneric();
            }
        }
        ~Level() { --depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        int& depth_;
    };

    const MathToken* next() const { return pos_ < tokens_.size() ? &tokens_[pos_] : nullptr; }
    const MathToken* peek(qsizetype ahead) const {
        return pos_ + ahead < tokens_.size() ? &tokens_[pos_ + ahead] : nullptr;
    }
    void expect(char16_t c) {
        if (!isSym(next(), c)) {
            failGeneric();
        }
        ++pos_;
    }

    // The opening token is next: consumes it, a sum, and `close`.
    ExprPtr bracketed(char16_t close) {
        ++pos_;
        ExprPtr e = parseSum();
        expect(close);
        return e;
    }

    ExprPtr parseSum() {
        ExprPtr left = parseProduct();
        while (isSym(next(), u'+') || isSym(next(), u'-')) {
            const QString op = next()->text;
            ++pos_;
            ExprPtr right = parseProduct();
            left = std::make_shared<BinaryNode>(op, std::move(left), std::move(right));
        }
        return left;
    }

    ExprPtr parseProduct() {
        ExprPtr left = parseSigned();
        while (const MathToken* t = next()) {
            QString op;
            ExprPtr right;
            if (isSym(t, u'*') || isCmd(t, u"cdot") || isCmd(t, u"times") || isCmd(t, u"ast")) {
                ++pos_;
                op = QStringLiteral("*");
                right = parseSigned();
            } else if (isSym(t, u'/') || isCmd(t, u"div")) {
                ++pos_;
                op = QStringLiteral("/");
                right = parseSigned();
            } else if (canStartImplicitFactor(*t) && !isSym(t, u'|')) {
                op = QStringLiteral("*");
                right = parseAtom();
                if (isSym(next(), u'^')) {
                    ++pos_;
                    ExprPtr exponent = parseExponent();
                    right = std::make_shared<BinaryNode>(QStringLiteral("^"), std::move(right),
                                                         std::move(exponent));
                }
            } else {
                break;
            }
            left = std::make_shared<BinaryNode>(op, std::move(left), std::move(right));
        }
        return left;
    }

    ExprPtr parseSigned() {
        if (isSym(next(), u'-')) {
            ++pos_;
            Level level(depth_);
            return std::make_shared<NegateNode>(parseSigned());
        }
        if (isSym(next(), u'+')) {
            ++pos_;
            Level level(depth_);
            return parseSigned();
        }
        return parsePower();
    }

    ExprPtr parsePower() {
        ExprPtr base = parseAtom();
        if (isSym(next(), u'^')) {
            ++pos_;
            ExprPtr exponent = parseExponent();
            return std::make_shared<BinaryNode>(QStringLiteral("^"), std::move(base),
                                                std::move(exponent));
        }
        return base;
    }

    // Each exponent is one level, the power it belongs to.
    ExprPtr parseExponent() {
        Level level(depth_);
        const MathToken* t = next();
        if (isSym(t, u'{')) {
            return bracketed(u'}');
        }
        if (isSym(t, u'-')) {
            ++pos_;
            return std::make_shared<NegateNode>(parseExponent());
        }
        if (!t) {
            failGeneric();
        }
        if (t->kind == Kind::Num) {
            if (t->text.size() > 1 && !t->text.contains(u'.')) {
                // As in LaTeX, x^23 is x squared times 3: the rest stays as the next token.
                auto first = std::make_shared<NumberNode>(t->text.left(1));
                tokens_[pos_].text.remove(0, 1);
                return first;
            }
            ++pos_;
            return std::make_shared<NumberNode>(t->text);
        }
        return parseAtom();
    }

    ExprPtr parseAtom() {
        const MathToken* t = next();
        if (!t) {
            failGeneric();
        }
        switch (t->kind) {
            case Kind::Num: {
                ++pos_;
                return std::make_shared<NumberNode>(t->text);
            }
            case Kind::Id: {
                ++pos_;
                const QString name = withSubscript(t->text);
                if (name == u"e") {
                    return std::make_shared<ConstantNode>(name);
                }
                return std::make_shared<VariableNode>(name);
            }
            case Kind::Sym: {
                Level level(depth_);
                if (isSym(t, u'(')) {
                    return bracketed(u')');
                }
                if (isSym(t, u'{')) {
                    return bracketed(u'}');
                }
                if (isSym(t, u'|')) {
                    ExprPtr e = bracketed(u'|');
                    return std::make_shared<FunctionNode>(FunctionKind::Abs, std::move(e));
                }
                failGeneric();
            }
            case Kind::Cmd:
                break;
        }
        const QString name = t->text;
        ++pos_;
        Level level(depth_);
        if (name == u"pi") {
            return std::make_shared<ConstantNode>(name);
        }
        if (name == u"frac") {
            ExprPtr numerator = parseGroup();
            ExprPtr denominator = parseGroup();
            return std::make_shared<BinaryNode>(QStringLiteral("/"), std::move(numerator),
                                                std::move(denominator));
        }
        if (name == u"sqrt") {
            ExprPtr index;
            if (isSym(next(), u'[')) {
                index = bracketed(u']');
            }
            ExprPtr argument = parseGroup();
            return std::make_shared<FunctionNode>(FunctionKind::Sqrt, std::move(argument),
                                                  std::move(index));
        }
        if (isGreekName(name)) {
            // Subscripted as a letter is: the solver names roots \alpha_{1}, \alpha_{2}.
            return std::make_shared<VariableNode>(withSubscript(name));
        }
        if (const std::optional<FunctionKind> kind = functionKind(name)) {
            ExprPtr power;
            if (isSym(next(), u'^')) {
                ++pos_;
                power = parseExponent();
            }
            ExprPtr f = std::make_shared<FunctionNode>(*kind, parseFunctionArgument());
            if (power) {
                return std::make_shared<BinaryNode>(QStringLiteral("^"), std::move(f),
                                                    std::move(power));
            }
            return f;
        }
        throw SolverError(translate(u"رمز غير مدعوم في الحل: ") + u'\\' + name);
    }

    // Only \frac and \sqrt read groups, and their level is already counted.
    ExprPtr parseGroup() {
        if (isSym(next(), u'{')) {
            return bracketed(u'}');
        }
        return parseAtom();
    }

    ExprPtr parseFunctionArgument() {
        const MathToken* t = next();
        if (isSym(t, u'(')) {
            return bracketed(u')');
        }
        if (isSym(t, u'{')) {
            return parseGroup();
        }
        if (t && (t->kind == Kind::Id || t->kind == Kind::Num || isCmd(t, u"pi"))) {
            const MathToken* after = peek(1);
            if (!after || !canStartImplicitFactor(*after)) {
                return parseAtom();
            }
        }
        throw SolverError(translate(u"اكتب وسيط الدالة بين قوسين، مثل \\sin(x)."));
    }

    // The variable's name with the "_" subscript that follows it, if one does. An empty
    // subscript (x_{}) is none: x_{} shows as x, and the solver's answers name it so.
    QString withSubscript(const QString& name) {
        if (!isSym(next(), u'_')) {
            return name;
        }
        ++pos_;
        const QString subscript = parseSubscript();
        return subscript.isEmpty() ? name : name + u'_' + subscript;
    }

    QString parseSubscript() {
        QString text;
        if (isSym(next(), u'{')) {
            ++pos_;
            while (next() && !isSym(next(), u'}')) {
                text += next()->text.trimmed();
                ++pos_;
            }
            expect(u'}');
        } else {
            if (!next()) {
                failGeneric();
            }
            text = next()->text;
            ++pos_;
        }
        text.removeIf([](QChar c) {
            const char16_t u = c.unicode();
            return !(isAsciiLetter(u) || isAsciiDigit(u));
        });
        return text;
    }

    QList<MathToken> tokens_;
    qsizetype pos_ = 0;
    int depth_ = 0;
};

double readDouble(const QString& text) {
    // Short texts stay on the stack.
    std::array<char, 64> buffer{};
    QByteArray latin;
    const char* begin = buffer.data();
    const char* end = begin;
    if (text.size() <= qsizetype(buffer.size())) {
        for (const QChar c : text) {
            buffer[std::size_t(end - begin)] = c.unicode() < 128 ? char(c.unicode()) : '?';
            ++end;
        }
    } else {
        latin = text.toLatin1();
        begin = latin.constData();
        end = begin + latin.size();
    }
    const std::string_view view(begin, std::size_t(end - begin));
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (ptr != end || view.empty()) {
        return std::nan("");
    }
    if (ec == std::errc::result_out_of_range) {
        // Only the digits before the point can overflow; otherwise it is a tiny value.
        const std::string_view whole = view.substr(0, view.find('.'));
        const bool nonzero =
            std::any_of(whole.begin(), whole.end(), [](char c) { return c > '0'; });
        return nonzero ? HUGE_VAL : 0.0;
    }
    return ec == std::errc() ? value : std::nan("");
}

template <typename Lookup>
double evaluateTree(const MathExpr& expr, const Lookup& lookup);

template <typename Lookup>
double evaluateFunction(const FunctionNode& f, const Lookup& lookup) {
    const double d = evaluateTree(*f.argument, lookup);
    if (f.function == FunctionKind::Sqrt && f.index) {
        const double n = evaluateTree(*f.index, lookup);
        if (d < 0 && n == std::round(n) && std::fmod(n, 2.0) != 0) {
            return -std::pow(-d, 1 / n);
        }
        return std::pow(d, 1 / n);
    }
    return applyFunction(f.function, d);
}

template <typename Lookup>
double evaluateTree(const MathExpr& expr, const Lookup& lookup) {
    switch (expr.kind) {
        case ExprKind::Number:
            return as<NumberNode>(expr).value;
        case ExprKind::Variable:
            return lookup(as<VariableNode>(expr).name);
        case ExprKind::Constant:
            return as<ConstantNode>(expr).value;
        case ExprKind::Negate:
            return -evaluateTree(*as<NegateNode>(expr).operand, lookup);
        case ExprKind::Binary: {
            const auto& b = as<BinaryNode>(expr);
            const double l = evaluateTree(*b.left, lookup);
            const double r = evaluateTree(*b.right, lookup);
            switch (b.op[0].unicode()) {
                case u'+':
                    return l + r;
                case u'-':
                    return l - r;
                case u'*':
                    return l * r;
                case u'/':
                    return l / r;
                case u'^':
                    return std::pow(l, r);
            }
            return std::nan("");
        }
        case ExprKind::Function:
            return evaluateFunction(as<FunctionNode>(expr), lookup);
    }
    return std::nan("");
}

}  // namespace

bool isGreekName(const QString& name) {
    for (const char16_t* g : kGreekNames) {
        if (name == QStringView(g)) {
            return true;
        }
    }
    return false;
}

QList<MathToken> tokenizeLatex(const QString& line) {
    if (line.size() > kMaxEquationLength) {
        failGeneric();
    }
    QList<MathToken> tokens;
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = line[i].unicode();
        if (c == u' ' || c == u'\t' || c == u'\r') {
            ++i;
        } else if (isAsciiDigit(c) ||
                   (c == u'.' && i + 1 < n && isAsciiDigit(line[i + 1].unicode()))) {
            const qsizetype start = i;
            bool point = false;
            while (i < n) {
                const char16_t d = line[i].unicode();
                if (isAsciiDigit(d)) {
                    ++i;
                } else if (d == u'.' && !point) {
                    point = true;
                    ++i;
                } else {
                    break;
                }
            }
            tokens.append({Kind::Num, line.mid(start, i - start)});
        } else if (isAsciiLetter(c)) {
            const QStringView rest = QStringView(line).mid(i);
            QString name;
            for (const FunctionName& f : kFunctionNames) {
                if (rest.startsWith(QStringView(f.name))) {
                    name = QString::fromUtf16(f.name);
                    break;
                }
            }
            if (!name.isEmpty()) {
                tokens.append({Kind::Cmd, name});
                i += name.size();
            } else {
                tokens.append({Kind::Id, QString(QChar(c))});
                ++i;
            }
        } else if (c == u'\\') {
            const qsizetype start = ++i;
            while (i < n && isAsciiLetter(line[i].unicode())) {
                ++i;
            }
            if (i == start) {
                failGeneric();
            }
            QString name = line.mid(start, i - start);
            if (name == u"dfrac" || name == u"tfrac") {
                name = QStringLiteral("frac");
            }
            tokens.append({Kind::Cmd, name});
        } else if (QStringView(kSymbols).contains(QChar(c))) {
            tokens.append({Kind::Sym, QString(QChar(c))});
            ++i;
        } else if (c == u'\u00B7' || c == u'\u00D7') {
            tokens.append({Kind::Cmd, QStringLiteral("cdot")});
            ++i;
        } else if (c == u'\u00F7') {
            tokens.append({Kind::Cmd, QStringLiteral("div")});
            ++i;
        } else if (c == u'\u2212') {
            tokens.append({Kind::Sym, QStringLiteral("-")});
            ++i;
        } else {
            failGeneric();
        }
    }

    QList<MathToken> kept;
    kept.reserve(tokens.size());
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        const MathToken& t = tokens[k];
        if (t.kind == Kind::Cmd && (t.text == u"left" || t.text == u"right")) {
            if (k + 1 < tokens.size() && isSym(&tokens[k + 1], u'.')) {
                ++k;
            }
            continue;
        }
        if (t.kind == Kind::Cmd &&
            (t.text == u"displaystyle" || t.text == u"textstyle" || t.text == u"mathrm")) {
            continue;
        }
        kept.append(t);
    }
    return kept;
}

ExprPtr parseExpressionTokens(QList<MathToken> tokens) {
    return LatexParser(std::move(tokens)).parseWhole();
}

ParsedEquation parseEquationLine(const QString& line) {
    const QList<MathToken> tokens = tokenizeLatex(line);
    QList<qsizetype> equals;
    for (qsizetype k = 0; k < tokens.size(); ++k) {
        if (isSym(&tokens[k], u'=')) {
            equals.append(k);
        }
    }
    if (equals.size() >= 2) {
        throw SolverError(translate(u"في السطر الواحد علامة = واحدة فقط."));
    }
    if (equals.isEmpty()) {
        return {parseExpressionTokens(tokens), nullptr};
    }
    const qsizetype k = equals.front();
    ExprPtr left = parseExpressionTokens(tokens.mid(0, k));
    ExprPtr right = parseExpressionTokens(tokens.mid(k + 1));
    return {std::move(left), std::move(right)};
}

double applyFunction(FunctionKind function, double d) {
    switch (function) {
        case FunctionKind::Sqrt:
            return d < 0 ? std::nan("") : std::sqrt(d);
        case FunctionKind::Sin:
            return std::sin(d);
        case FunctionKind::Cos:
            return std::cos(d);
        case FunctionKind::Tan:
            return std::tan(d);
        case FunctionKind::Cot:
            return 1 / std::tan(d);
        case FunctionKind::Sec:
            return 1 / std::cos(d);
        case FunctionKind::Csc:
            return 1 / std::sin(d);
        case FunctionKind::Asin:
            return std::asin(d);
        case FunctionKind::Acos:
            return std::acos(d);
        case FunctionKind::Atan:
            return std::atan(d);
        case FunctionKind::Sinh:
            return (std::exp(d) - std::exp(-d)) / 2;
        case FunctionKind::Cosh:
            return (std::exp(d) + std::exp(-d)) / 2;
        case FunctionKind::Tanh: {
            // By the formula, so that it overflows to NaN as its siblings do.
            const double up = std::exp(d);
            const double down = std::exp(-d);
            return (up - down) / (up + down);
        }
        case FunctionKind::Ln:
            return d > 0 ? std::log(d) : std::nan("");
        case FunctionKind::Log:
            return d > 0 ? std::log(d) / 2.302585092994046 : std::nan("");
        case FunctionKind::Exp:
            return std::exp(d);
        case FunctionKind::Abs:
            return std::fabs(d);
    }
    return std::nan("");
}

double numberTextValue(const QString& text) {
    return readDouble(text);
}

double evaluateExpression(const MathExpr& expr, const QHash<QString, double>& values) {
    return evaluateTree(expr, [&values](const QString& name) {
        const auto it = values.constFind(name);
        return it == values.constEnd() ? std::nan("") : *it;
    });
}

double evaluateAt(const MathExpr& expr, const QString& variable, double value) {
    return evaluateTree(expr, [&variable, value](const QString& name) {
        return name == variable ? value : std::nan("");
    });
}

void collectVariables(const MathExpr& expr, QSet<QString>& names) {
    switch (expr.kind) {
        case ExprKind::Number:
        case ExprKind::Constant:
            return;
        case ExprKind::Variable:
            names.insert(as<VariableNode>(expr).name);
            return;
        case ExprKind::Negate:
            collectVariables(*as<NegateNode>(expr).operand, names);
            return;
        case ExprKind::Binary:
            collectVariables(*as<BinaryNode>(expr).left, names);
            collectVariables(*as<BinaryNode>(expr).right, names);
            return;
        case ExprKind::Function: {
            const auto& f = as<FunctionNode>(expr);
            collectVariables(*f.argument, names);
            if (f.index) {
                collectVariables(*f.index, names);
            }
            return;
        }
    }
}

}  // namespace velnor
