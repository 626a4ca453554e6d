#pragma once

#include <QByteArray>
#include <QColor>
#include <QCoroTask>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace velnor {

// A typeset formula: SVG whose colour is already filled in, and its natural size in logical
// pixels. Drawn as vectors, so it is sharp at any device pixel ratio.
struct TypesetFormula {
    QByteArray svg;
    QSizeF size;
};

// Either the formula or the reason there is none. The reason is the engine's own text, for
// logs only; it is never shown to the user.
struct TypesetResult {
    std::optional<TypesetFormula> formula;
    QString failure;

    bool ok() const { return formula.has_value(); }
    static TypesetResult drawn(TypesetFormula formula) { return {std::move(formula), {}}; }
    static TypesetResult failed(QString why) { return {std::nullopt, std::move(why)}; }
};

// Turns a LaTeX text into a drawn formula at a font size and colour, or says it cannot.
// A text that does not parse fails whole: nothing is ever drawn half.
class Typesetter {
public:
    virtual ~Typesetter() = default;

    // Every call is answered, in the order of the calls.
    virtual QCoro::Task<TypesetResult> typeset(QString latex, double fontPx, QColor colour) = 0;
    // For a preview that follows typing: a newer preview replaces one still waiting, which
    // then fails as replaced, so only the latest text is typeset.
    virtual QCoro::Task<TypesetResult> preview(QString latex, double fontPx, QColor colour) = 0;
};

// Draws the formula at its natural size with its top-left corner at `topLeft`.
void paintFormula(QPainter& painter, const TypesetFormula& formula, QPointF topLeft);

// Fills the colour into the SVG the engine made and reads the natural size from its root's
// viewBox (1000 units an em). Qt SVG (SVG Tiny) has no nested viewports: each nested <svg>
// becomes a group, with what its viewport would clip cut off. Fails when the SVG is
// unusable or holds an element outside the few Qt draws, so a formula is never drawn half.
TypesetResult formulaFromSvg(const QString& svg, double fontPx, QColor colour);

}  // namespace velnor
