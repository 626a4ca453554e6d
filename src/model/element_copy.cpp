/*
 * Copies elements and fits them to new rectangles, choosing the concrete class by kind(). Images,
 * texts, notes and shapes store their box outright, so copying or assigning fields is enough.
 * Connectors and tables derive theirs from ends or from column and row sizes, so that source data
 * is copied or changed first and the box is worked out again from it.
 */
#include "model/element_copy.h"

#include <algorithm>
#include <cmath>

namespace velnor {

ConnectorEnd copyConnectorEnd(const ConnectorEnd& end) {
    return ConnectorEnd{end.x, end.y, end.target, end.anchor};
}

// The casts are unchecked, so kind() must match the real class. A kind without a case here ends in
// the null return.
ElementPtr copyElement(const BoardElement& element) {
    switch (element.kind()) {
        case ElementKind::image:
            return std::make_shared<ImageElement>(static_cast<const ImageElement&>(element));
        case ElementKind::text:
            return std::make_shared<TextElement>(static_cast<const TextElement&>(element));
        case ElementKind::sticky:
            return std::make_shared<StickyNote>(static_cast<const StickyNote&>(element));
        case ElementKind::shape:
            return std::make_shared<ShapeElement>(static_cast<const ShapeElement&>(element));
        case ElementKind::connector: {
            const auto& c = static_cast<const ConnectorElement&>(element);
            // The box is not passed on: the constructor computes it from the two ends and sets the
            // rotation to 0.
            return std::make_shared<ConnectorElement>(c.id, copyConnectorEnd(c.start),
                                                      copyConnectorEnd(c.end), c.style, c.arrow,
                                                      c.color, c.strokeWidth, c.locked);
        }
        case ElementKind::table: {
            const auto& t = static_cast<const TableElement&>(element);
            QList<QStringList> cells;
            cells.reserve(t.cells.size());
            for (const QStringList& row : t.cells) {
                // Building from iterators gives each row a list of its own instead of one
                // implicitly shared with the source.
                cells.append(QStringList(row.begin(), row.end()));
            }
            return std::make_shared<TableElement>(
                std::move(cells), QList<double>(t.colWidths.begin(), t.colWidths.end()),
                QList<double>(t.rowHeights.begin(), t.rowHeights.end()), t.id, t.x, t.y, t.fontSize,
                t.locked, t.rotation, t.header, t.textColor, t.borderColor, t.borderWidth, t.fill);
        }
    }
    return nullptr;
}

QList<ElementPtr> copyElements(const QList<ElementPtr>& elements) {
    QList<ElementPtr> result;
    result.reserve(elements.size());
    for (const ElementPtr& e : elements) {
        // The pointer is dereferenced untested, so the list must hold no nulls.
        result.append(copyElement(*e));
    }
    return result;
}

void setElementBounds(BoardElement& e, const QRectF& r) {
    e.x = r.left();
    e.y = r.top();
    e.width = r.right() - r.left();
    e.height = r.bottom() - r.top();
}

void setConnectorBounds(ConnectorElement& c, const QRectF& r) {
    // The offset is measured from the current box, which must therefore match the ends. With c.x
    // at 10 and a left edge of 25, both ends move by 15, keeping the connector's length and slope.
    const double dx = r.left() - c.x;
    const double dy = r.top() - c.y;
    c.start.x += dx;
    c.start.y += dy;
    c.end.x += dx;
    c.end.y += dy;
    updateConnectorBox(c);
}

void setTableBounds(TableElement& t, const QRectF& r) {
    // Both factors are taken before the lists change. A table without width or height keeps its
    // sizes, as there is nothing to divide by.
    const double fx = t.width > 0 ? (r.right() - r.left()) / t.width : 1;
    const double fy = t.height > 0 ? (r.bottom() - r.top()) / t.height : 1;
    // Within 1e-6 of 1 the lists stay bit-identical, so a pure move never drifts the sizes.
    if (std::abs(fx - 1) > 1e-6) {
        for (double& w : t.colWidths) {
            w = std::max(w * fx, 24.0);
        }
    }
    if (std::abs(fy - 1) > 1e-6) {
        for (double& h : t.rowHeights) {
            h = std::max(h * fy, 20.0);
        }
    }
    // The minimums can leave the table larger than the rectangle: columns of 30 and 100 fitted to
    // 65 become 24 and 50, so the width is 74.
    refreshTableSize(t);
    t.x = r.left();
    t.y = r.top();
}

void setBounds(BoardElement& element, const QRectF& rect) {
    switch (element.kind()) {
        case ElementKind::connector:
            setConnectorBounds(static_cast<ConnectorElement&>(element), rect);
            break;
        case ElementKind::table:
            setTableBounds(static_cast<TableElement&>(element), rect);
            break;
        default:
            setElementBounds(element, rect);
            break;
    }
}

}  // namespace velnor
