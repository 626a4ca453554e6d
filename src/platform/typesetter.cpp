#include "platform/typesetter.h"

#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace velnor {

void paintFormula(QPainter& painter, const TypesetFormula& formula, QPointF topLeft) {
    QSvgRenderer renderer(formula.svg);
    if (!renderer.isValid()) {
        return;
    }
    renderer.render(&painter, QRectF(topLeft, formula.size));
}

std::optional<TypesetFormula> formulaFromSvg(const QString& svg, double fontPx, QColor colour) {
    static const QRegularExpression viewBox(
        uR"(viewBox="\s*(-?[\d.]+)[\s,]+(-?[\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*")"_qs);
    const QRegularExpressionMatch match = viewBox.match(svg);
    if (!match.hasMatch() || !(fontPx > 0) || !colour.isValid()) {
        return std::nullopt;
    }
    const double width = match.captured(3).toDouble() / 1000.0 * fontPx;
    const double height = match.captured(4).toDouble() / 1000.0 * fontPx;
    if (!(width > 0) || !(height > 0)) {
        return std::nullopt;
    }
    QString filled = svg;
    filled.replace(u"currentColor"_qs, colour.name(QColor::HexRgb));
    if (colour.alpha() < 255 && filled.startsWith(u"<svg"_qs)) {
        filled.replace(0, 4, u"<svg opacity=\"%1\""_qs.arg(colour.alphaF()));
    }
    TypesetFormula formula{filled.toUtf8(), QSizeF(width, height)};
    // Qt must be able to draw all of it; a formula it cannot read is not drawn at all.
    if (!QSvgRenderer(formula.svg).isValid()) {
        return std::nullopt;
    }
    return formula;
}

}  // namespace velnor
