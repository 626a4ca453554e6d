#include "math/latex_parser.h"

#include "base/translation.h"
#include "math/solver_texts.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

const QString kOneEquals = QStringLiteral("في السطر الواحد علامة = واحدة فقط.");
const QString kArgument = QStringLiteral("اكتب وسيط الدالة بين قوسين، مثل \\sin(x).");

QString errorOf(const QString& line) {
    try {
        parseEquationLine(line);
    } catch (const SolverError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

double valueOf(const QString& line, const QHash<QString, double>& values = {}) {
    const ParsedEquation parsed = parseEquationLine(line);
    EXPECT_FALSE(parsed.right);
    return evaluateExpression(*parsed.left, values);
}

TEST(Tokenizer, ScansNumbersLettersCommandsAndSymbols) {
    using K = MathToken::Kind;
    struct Row {
        const char* name;
        QString line;
        QList<MathToken> tokens;
    };
    const Row rows[] = {
        {"second point starts a new number",
         u"1.2.3"_qs,
         {{K::Num, u"1.2"_qs}, {K::Num, u".3"_qs}}},
        {"leading and trailing points",
         u".5+5."_qs,
         {{K::Num, u".5"_qs}, {K::Sym, u"+"_qs}, {K::Num, u"5."_qs}}},
        {"function names first, longest first",
         u"sinhx sinx"_qs,
         {{K::Cmd, u"sinh"_qs}, {K::Id, u"x"_qs}, {K::Cmd, u"sin"_qs}, {K::Id, u"x"_qs}}},
        {"arcsin before asin", u"arcsin asin"_qs, {{K::Cmd, u"arcsin"_qs}, {K::Cmd, u"asin"_qs}}},
        {"pi without backslash is two letters", u"pi"_qs, {{K::Id, u"p"_qs}, {K::Id, u"i"_qs}}},
        {"dfrac and tfrac are frac",
         u"\\dfrac\\tfrac"_qs,
         {{K::Cmd, u"frac"_qs}, {K::Cmd, u"frac"_qs}}},
        {"unicode operators",
         u"3×4÷2·1−5"_qs,
         {{K::Num, u"3"_qs},
          {K::Cmd, u"cdot"_qs},
          {K::Num, u"4"_qs},
          {K::Cmd, u"div"_qs},
          {K::Num, u"2"_qs},
          {K::Cmd, u"cdot"_qs},
          {K::Num, u"1"_qs},
          {K::Sym, u"-"_qs},
          {K::Num, u"5"_qs}}},
        {"left, right and style commands go",
         u"\\displaystyle\\left(\\mathrm x\\right)"_qs,
         {{K::Sym, u"("_qs}, {K::Id, u"x"_qs}, {K::Sym, u")"_qs}}},
        {"left. and right. go whole",
         u"\\left. x \\right. ."_qs,
         {{K::Id, u"x"_qs}, {K::Sym, u"."_qs}}},
        {"spaces, tabs and returns", u" \tx\r"_qs, {{K::Id, u"x"_qs}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tokenizeLatex(row.line), row.tokens);
    }
}

TEST(Tokenizer, RejectsCharactersOutsideTheDialect) {
    for (const QString& line :
         {u"\\"_qs, u"x\\1"_qs, u"x\ny"_qs, u"5%"_qs, u"α"_qs, u"س"_qs, u"x≤1"_qs, u"\\;"_qs}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(errorOf(line), test::kGeneric);
    }
}

TEST(Evaluation, FollowsTheGrammarAndTheFormulas) {
    struct Row {
        const char* name;
        QString line;
        double x;
        double expected;
    };
    const double nan = std::nan("");
    const Row rows[] = {
        {"implicit products and powers", u"2x^2+3x-5"_qs, 2, 9},
        {"one-digit exponent keeps the rest", u"x^23"_qs, 2, 12},
        {"braced exponent", u"x^{23}"_qs, 2, 8388608},
        {"decimal exponent", u"x^2.5"_qs, 4, 32},
        {"minus binds below power", u"-x^2"_qs, 3, -9},
        {"signed exponent", u"2^-1"_qs, 0, 0.5},
        {"odd root of a negative", u"\\sqrt[3]{-8}"_qs, 0, -2},
        {"even index root of a negative", u"\\sqrt[2]{-4}"_qs, 0, nan},
        {"square root of a negative", u"\\sqrt{-4}"_qs, 0, nan},
        {"tanh by its formula overflows", u"\\tanh(800)"_qs, 0, nan},
        {"unicode times and divide", u"3×4÷2"_qs, 0, 6},
        {"unicode minus", u"5−2"_qs, 0, 3},
        {"frac of single tokens", u"\\frac 1 2"_qs, 0, 0.5},
        {"frac of groups", u"\\frac{1}{2}"_qs, 0, 0.5},
        {"left and right vanish", u"\\left( x+1 \\right)"_qs, 2, 3},
        {"abs bars", u"|x-1|"_qs, -2, 3},
        {"cdot before bars", u"2\\cdot|x|"_qs, -2, 4},
        {"bars in parentheses", u"2(|x|)"_qs, -2, 4},
        {"lone argument", u"\\sin x"_qs, 0.5, std::sin(0.5)},
        {"function then product", u"\\sin(2x)"_qs, 0.5, std::sin(1.0)},
        {"lg and log are base 10", u"\\log(1000)+lg(100)"_qs, 0, 5},
        {"ln of a negative", u"\\ln(-1)"_qs, 0, nan},
        {"reciprocal functions", u"\\sec(0)+\\csc(x)*\\sin(x)+\\cot(x)\\tan(x)"_qs, 0.3, 3},
        {"hyperbolic", u"\\cosh(x)^2-\\sinh(x)^2"_qs, 0.5, 1},
        {"tanh", u"\\tanh(x)"_qs, 0.5, std::tanh(0.5)},
        {"arcsin and asin", u"\\arcsin(x)+asin(x)"_qs, 0.5, 2 * std::asin(0.5)},
        {"cos", u"\\cos(x)"_qs, 0.5, std::cos(0.5)},
        {"arccos and acos", u"\\arccos(x)+acos(x)"_qs, 0.5, 2 * std::acos(0.5)},
        {"arctan and atan", u"\\arctan(x)*atan(x)"_qs, 0.5, std::atan(0.5) * std::atan(0.5)},
        {"exp", u"\\exp(x)"_qs, 0.5, std::exp(0.5)},
        {"constants", u"e\\pi"_qs, 0, 2.718281828459045 * 3.141592653589793},
        {"2 pi implicit", u"2\\pi"_qs, 0, 2 * 3.141592653589793},
        {"division by zero", u"1/0"_qs, 0, HUGE_VAL},
        {"missing variable", u"y+1"_qs, 0, nan},
        {"huge number overflows", QString(400, u'9'), 0, HUGE_VAL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const double v = valueOf(row.line, {{u"x"_qs, row.x}});
        if (std::isnan(row.expected)) {
            EXPECT_TRUE(std::isnan(v)) << v;
        } else if (std::isinf(row.expected)) {
            EXPECT_EQ(v, row.expected);
        } else {
            EXPECT_NEAR(v, row.expected, 1e-9 * std::max(1.0, std::fabs(row.expected))) << v;
        }
    }
    EXPECT_NEAR(valueOf(u"\\sin^2(x)+\\cos^2(x)"_qs, {{u"x"_qs, 0.7}}), 1.0, 1e-12);
}

TEST(Parser, SplitsAtTheOneEqualsSign) {
    const ParsedEquation eq = parseEquationLine(u"2x=4"_qs);
    ASSERT_TRUE(eq.left && eq.right);
    EXPECT_EQ(evaluateExpression(*eq.left, {{u"x"_qs, 3}}), 6);
    EXPECT_EQ(evaluateExpression(*eq.right, {}), 4);
}

TEST(Parser, ReportsEachFailureWithItsText) {
    struct Row {
        QString line;
        QString error;
    };
    const Row rows[] = {
        {u"x==1"_qs, kOneEquals},
        {u"x=1=2"_qs, kOneEquals},
        {u"\\le"_qs, u"رمز غير مدعوم في الحل: \\le"_qs},
        {u"\\sum"_qs, u"رمز غير مدعوم في الحل: \\sum"_qs},
        {u"\\sin 2x"_qs, kArgument},
        {u"\\sin"_qs, kArgument},
        {u"2|x|"_qs, test::kGeneric},
        {u"\\frac12"_qs, test::kGeneric},
        {u"\\{"_qs, test::kGeneric},
        {u"=5"_qs, test::kGeneric},
        {u"x="_qs, test::kGeneric},
        {u"x≤1"_qs, test::kGeneric},
        {u"\\left. x \\right|"_qs, test::kGeneric},
        {u"x^2^3"_qs, test::kGeneric},
        {u"(x+1"_qs, test::kGeneric},
        {u"x_"_qs, test::kGeneric},
        {u"x^"_qs, test::kGeneric},
        {u""_qs, test::kGeneric},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        EXPECT_EQ(errorOf(row.line), row.error);
    }
}

TEST(Parser, TranslatesWhenRaised) {
    uiLanguage().setValue(u"en"_qs);
    const QString oneEquals = errorOf(u"x==1"_qs);
    const QString unsupported = errorOf(u"\\le"_qs);
    uiLanguage().setValue(u"ar"_qs);
    EXPECT_EQ(oneEquals, u"Only one = sign is allowed per line."_qs);
    EXPECT_EQ(unsupported, u"Unsupported symbol for solving: \\le"_qs);
}

TEST(CollectVariables, NamesEveryVariableOnce) {
    struct Row {
        QString line;
        QSet<QString> names;
    };
    const Row rows[] = {
        {u"\\alpha+\\beta"_qs, {u"alpha"_qs, u"beta"_qs}},
        {u"x_{1,2}"_qs, {u"x_12"_qs}},
        {u"x_{1}+x_1"_qs, {u"x_1"_qs}},
        {u"e_2+e"_qs, {u"e_2"_qs}},
        {u"\\alpha_1+\\alpha_{2}"_qs, {u"alpha_1"_qs, u"alpha_2"_qs}},
        {u"x_{}+x_{,}+x"_qs, {u"x"_qs}},
        {u"\\sqrt[n]{y}"_qs, {u"n"_qs, u"y"_qs}},
        {u"-a/b^c"_qs, {u"a"_qs, u"b"_qs, u"c"_qs}},
        {u"2\\pi"_qs, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        QSet<QString> names;
        collectVariables(*parseEquationLine(row.line).left, names);
        EXPECT_EQ(names, row.names);
    }
}

}  // namespace
}  // namespace velnor
