// The rewrite of MathJax's SVG into one Qt SVG draws whole: it refuses what it cannot copy,
// and what it accepts comes out as well-formed XML with a usable size, which it accepts
// again unchanged.
#include "fuzz_target.h"

#include "platform/typesetter.h"

#include <QXmlStreamReader>

#include <cmath>

namespace velnor::fuzz::formula_svg {

constexpr double kFontPx = 24;

// Well-formed as plain XML (prefixes stay plain names, as the rewrite reads them), with one
// <svg> root and nothing after it.
bool wellFormedSvg(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    reader.setNamespaceProcessing(false);
    int roots = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement) {
            if (roots == 0 && reader.name() != u"svg") {
                return false;
            }
            ++roots;
            reader.skipCurrentElement();
        }
    }
    return !reader.hasError() && roots == 1;
}

bool usableSize(const QSizeF& size) {
    return std::isfinite(size.width()) && std::isfinite(size.height()) && size.width() > 0 &&
           size.height() > 0;
}

}  // namespace velnor::fuzz::formula_svg

VELNOR_FUZZ_TARGET(formula_svg) {
    using namespace velnor;
    using namespace velnor::fuzz::formula_svg;
    const QString svg = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const TypesetResult result = formulaFromSvg(svg, kFontPx, QColor(0x20, 0x40, 0x80));
    if (!result.ok()) {
        VELNOR_FUZZ_CHECK(!result.failure.isEmpty());
    } else {
        const TypesetFormula& formula = *result.formula;
        VELNOR_FUZZ_CHECK(wellFormedSvg(formula.svg));
        VELNOR_FUZZ_CHECK(usableSize(formula.size));
        const TypesetResult again =
            formulaFromSvg(QString::fromUtf8(formula.svg), kFontPx, QColor(0x20, 0x40, 0x80));
        VELNOR_FUZZ_CHECK(again.ok());
        VELNOR_FUZZ_CHECK(again.formula->svg == formula.svg);
        VELNOR_FUZZ_CHECK(again.formula->size == formula.size);
    }
    // A translucent colour adds the opacity to the root.
    const TypesetResult translucent = formulaFromSvg(svg, kFontPx, QColor(0x20, 0x40, 0x80, 0x80));
    if (translucent.ok()) {
        VELNOR_FUZZ_CHECK(wellFormedSvg(translucent.formula->svg));
    }
}
