// Texts a user could type or paste that would end the process (GMP aborts on an oversized
// integer, deep recursion overflows the stack) or freeze it: each must end in its error.
#include "math/equation_solver.h"
#include "math/latex_parser.h"
#include "math/polynomial.h"

#include "math/solver_texts.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

QString nested(const QString& inner, const QString& outer, int levels) {
    QString text = inner;
    for (int i = 0; i < levels; ++i) {
        text = u'(' + text + u')' + outer;
    }
    return text;
}

TEST(HostileInput, GrowthRaisesNotPolynomialBeforeGmpOrTheLoopRuns) {
    QString digits(3000, u'7');
    struct Row {
        const char* name;
        QString line;
    };
    const Row rows[] = {
        {"nested powers of ten", nested(u"10^{20}"_qs, u"^{20}"_qs, 6)},
        {"a tower of powers", u"10^{10^{10}}"_qs},
        {"nested powers of x", nested(u"x^{20}"_qs, u"^{20}"_qs, 3)},
        {"a 3000-digit number", digits},
        {"a 3000-digit divisor", u"x/"_qs + digits},
        // 560 × 560 pairs: refused before the loop, which would build 313,600 terms.
        {"a product past the pair cap", u"(a+b+c+1)^{13}(x+y+z+1)^{13}"_qs},
        {"a power past the term cap", u"(a+b+c+d+f+g+h+i+j+k)^{6}"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedEquation parsed = parseEquationLine(row.line);
        EXPECT_THROW(toPolynomial(*parsed.left), NotPolynomialError);
        evaluateExpression(*parsed.left, {{u"x"_qs, 2}});  // finishes, whatever it gives
    }
}

TEST(HostileInput, DeepOrLongTextGivesTheGenericParseText) {
    QString signs(3000, u'-');
    signs += u'x';
    QString fracs;
    for (int i = 0; i < 1300; ++i) {
        fracs += u"\\frac"_qs;
    }
    struct Row {
        const char* name;
        QString line;
    };
    const Row rows[] = {
        {"1999 brackets", QString(1999, u'(') + u'x' + QString(1999, u')')},
        {"3000 signs", signs},
        {"nested fractions", fracs},
        {"nested braces in exponents", QString(1500, u'x').replace(u"x"_qs, u"x^{"_qs)},
        {"a 100000-character text", QString(100000, u'1')},
        {"one past the length cap", QString(kMaxEquationLength + 1, u' ')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            parseEquationLine(row.line);
            ADD_FAILURE() << "parsed";
        } catch (const SolverError& e) {
            EXPECT_EQ(e.message(), test::kGeneric);
        }
    }
}

TEST(HostileInput, ReasonableNestingStillParses) {
    EXPECT_NO_THROW(parseEquationLine(QString(kMaxEquationLength - 1, u' ') + u'x'));
    const QString line = QString(100, u'(') + u'x' + QString(100, u')');
    EXPECT_EQ(evaluateExpression(*parseEquationLine(line).left, {{u"x"_qs, 5}}), 5);
    QString sum = u"x"_qs;
    for (int i = 1; i < 100; ++i) {
        sum += u"+x"_qs;
    }
    EXPECT_EQ(toPolynomial(*parseEquationLine(sum).left).constantTerm(), Fraction(0));
    EXPECT_EQ(evaluateExpression(*parseEquationLine(sum).left, {{u"x"_qs, 1}}), 100);
}

// Just under the depth cap, every kind of nesting parses, and the tree is walked (evaluated,
// converted, searched, destroyed) without running out of stack.
TEST(HostileInput, EveryNestingKindWorksJustUnderTheCap) {
    auto repeat = [](const QString& open, const QString& middle, const QString& close, int n) {
        return open.repeated(n) + middle + close.repeated(n);
    };
    const int n = kMaxParseDepth - 6;
    struct Row {
        const char* name;
        QString line;
    };
    const Row rows[] = {
        {"brackets", repeat(u"("_qs, u"x"_qs, u")"_qs, n)},
        {"groups", repeat(u"{"_qs, u"x"_qs, u"}"_qs, n)},
        {"signs", repeat(u"--"_qs, u"x"_qs, QString(), n / 2)},
        {"exponents", repeat(u"x^{"_qs, u"1"_qs, u"}"_qs, n)},
        {"function arguments", repeat(u"\\exp("_qs, u"0"_qs, u")"_qs, n)},
        {"roots", repeat(u"\\sqrt{"_qs, u"1"_qs, u"}"_qs, n)},
        {"fractions", repeat(u"\\frac{1}{"_qs, u"1"_qs, u"}"_qs, n)},
        {"a chain", u"x"_qs + u"+x"_qs.repeated(n)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ParsedEquation parsed = parseEquationLine(row.line);
        QSet<QString> names;
        collectVariables(*parsed.left, names);
        const double v = evaluateExpression(*parsed.left, {{u"x"_qs, 1}});
        EXPECT_FALSE(std::isnan(v));
        try {
            toPolynomial(*parsed.left);
        } catch (const NotPolynomialError&) {
        }
        const QString deeper = row.line.size() < 3 ? row.line : u'(' + row.line + u')';
        EXPECT_NO_THROW(parseEquationLine(deeper));
    }
    for (const QString& line : {repeat(u"("_qs, u"x"_qs, u")"_qs, kMaxParseDepth + 1),
                                repeat(u"\\sqrt{"_qs, u"1"_qs, u"}"_qs, kMaxParseDepth + 1),
                                repeat(u"(x+"_qs, u"x"_qs, u")"_qs, kMaxParseDepth + 1)}) {
        EXPECT_THROW(parseEquationLine(line), SolverError);
    }
}

// A flat chain is no nesting: as long as the line may be, it parses, and its lean tree is
// walked to the end (solved, destroyed) without running out of stack.
TEST(HostileInput, AFlatChainParsesAsLongAsTheLineMayBe) {
    const QString ones = u"1"_qs + u"+1"_qs.repeated(299);
    const SolveResult sum = solveEquationSafely(ones + u"=300"_qs);
    EXPECT_EQ(sum.answers, QList<QString>{u"300=300"_qs});
    EXPECT_FALSE(sum.error);
    struct Row {
        const char* name;
        QString line;
    };
    const qsizetype room = kMaxEquationLength - 4;
    const Row rows[] = {
        {"a sum", u"x"_qs + u"+x"_qs.repeated(room / 2 - 1) + u"=1"_qs},
        {"a product without signs", QString(room, u'x') + u"=1"_qs},
        {"a mixed chain", u"x"_qs + u"-2\\cdot x/3"_qs.repeated((room - 1) / 11) + u"=1"_qs},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_LE(row.line.size(), kMaxEquationLength);
        const ParsedEquation parsed = parseEquationLine(row.line);
        EXPECT_FALSE(std::isnan(evaluateExpression(*parsed.left, {{u"x"_qs, 1}})));
        const SolveResult solved = solveEquationSafely(row.line);
        EXPECT_NE(solved.error, std::optional<QString>(test::kGeneric));
    }
}

}  // namespace
}  // namespace velnor
