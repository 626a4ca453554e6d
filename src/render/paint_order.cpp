/*
 * Maps element kinds to paint passes and sorts a page's elements by them. The comparisons use the
 * declaration order of PaintPass, so moving an enumerator changes both the painted order and what
 * coversOtherElements answers.
 */
#include "render/paint_order.h"

#include <algorithm>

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
    // The cast relies on both text and sticky elements being TextElement objects.
    return !(kind == ElementKind::text || kind == ElementKind::sticky) ||
           !static_cast<const TextElement&>(element).text.isEmpty();
}

QList<const BoardElement*> paintedOrder(const QList<ElementPtr>& list) {
    QList<const BoardElement*> order;
    for (const ElementPtr& element : list) {
        // Entries are dereferenced unchecked, so the list must hold no null.
        if (elementIsPainted(*element)) {
            order.append(element.get());
        }
    }
    // The sort has to be stable: elements of one pass keep their list order.
    std::stable_sort(order.begin(), order.end(), [](const BoardElement* a, const BoardElement* b) {
        return paintPassOf(*a) < paintPassOf(*b);
    });
    return order;
}

}  // namespace velnor
