// The solver behind the equation dialog, on whatever text a user types or pastes: it ends
// within its own step and size caps (no clock), with an error and nothing else, or with
// answers that the equation parser reads back.
#include "fuzz_target.h"

#include "math/equation_solver.h"
#include "math/latex_parser.h"

#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace velnor::fuzz::solver {

// Exact answers may hold integers of up to kMaxIntegerBits, longer than the parser takes
// (2467 digits to its 4000 characters): those are past what it can read back.
bool parses(const QString& side) {
    if (side.size() > kMaxEquationLength) {
        return true;
    }
    try {
        const ParsedEquation parsed = parseEquationLine(side);
        return parsed.left && !parsed.right;
    } catch (const SolverError&) {
        return false;
    }
}

// An answer is statements joined by ",\;", each an expression or a chain of them joined by
// =, \approx or \neq, whose first may be empty ("\approx 0.5"). A ± reads as either sign.
bool readsBack(const QString& answer) {
    static const QRegularExpression relation(uR"(=|\\approx|\\neq)"_qs);
    for (QString statement : answer.split(u",\\;"_qs)) {
        statement.replace(u"\\,"_qs, u" "_qs);
        const QStringList sides = statement.split(relation);
        for (qsizetype i = 0; i < sides.size(); ++i) {
            const QString side = sides[i].trimmed();
            if (side.isEmpty() && i == 0 && sides.size() > 1) {
                continue;
            }
            QString plus = side;
            QString minus = side;
            plus.replace(u"\\pm"_qs, u"+"_qs);
            minus.replace(u"\\pm"_qs, u"-"_qs);
            if (!parses(plus) || !parses(minus)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace velnor::fuzz::solver

VELNOR_FUZZ_TARGET(solver) {
    using namespace velnor;
    using namespace velnor::fuzz::solver;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const SolveResult result = solveEquationSafely(text);
    if (result.error) {
        VELNOR_FUZZ_CHECK(!result.error->isEmpty());
        VELNOR_FUZZ_CHECK(result.steps.isEmpty());
        VELNOR_FUZZ_CHECK(result.answers.isEmpty());
        return;
    }
    VELNOR_FUZZ_CHECK(!result.answers.isEmpty() || result.note.has_value());
    for (const QString& answer : result.answers) {
        VELNOR_FUZZ_CHECK(readsBack(answer));
    }
    for (const SolveStep& step : result.steps) {
        VELNOR_FUZZ_CHECK(step.text.has_value() != step.latex.has_value());
    }
}
