#include "render/paint_order.h"

namespace velnor {

PaintPass paintPassOf(const BoardElement& element) {
    switch (element.kind()) {
        case ElementKind::image:
            return PaintPass::images;
        case ElementKind::connector:
            return PaintPass::connectors;
        case ElementKind::shape:
            return PaintPass::shapes;
        case ElementKind::text:
        case ElementKind::sticky:
            return PaintPass::texts;
        case ElementKind::table:
            return PaintPass::tables;
    }
    return PaintPass::tables;
}

bool coversOtherElements(const BoardElement& element) {
    return paintPassOf(element) > PaintPass::strokes;
}

bool elementIsPainted(const BoardElement& element) {
    const ElementKind kind = element.kind();
    return !(kind == ElementKind::text || kind == ElementKind::sticky) ||
           !static_cast<const TextElement&>(element).text.isEmpty();
}

}  // namespace velnor
