/*
 * Places items in centred rows that wrap at the available width. One routine, arrange(), does the
 * row breaking both for measuring (heightForWidth) and for placing (setGeometry), so the height
 * promised to the parent matches the rows later laid out. The layout owns its items from addItem()
 * until takeAt() hands them out.
 */
#include "ui/flow_layout.h"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

namespace velnor {

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), hSpacing_(horizontalSpacing), vSpacing_(verticalSpacing) {}

FlowLayout::~FlowLayout() {
    // QLayout leaves its items to the subclass. takeAt() returns null once the list is empty,
    // which ends the loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
    return arrange(QRect(0, 0, width, 0), false);
}

// Wide enough for the widest single item and tall enough for the tallest, not for all rows; the
// full height comes from heightForWidth().
QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // One row of everything: what the layout would like with room enough.
    int width = 0, height = 0;
    for (const QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            continue;
        }
        width += (width > 0 ? hSpacing_ : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : QGuiApplication::layoutDirection();
    const bool rightToLeft = direction == Qt::RightToLeft;
    QList<QLayoutItem*> visible;
    for (QLayoutItem* item : items_) {
        // Items of hidden widgets are empty and are left out, so they leave no gap in a row.
        if (!item->isEmpty()) {
            visible.append(item);
        }
    }
    int y = area.top();
    qsizetype first = 0;
    while (first < visible.size()) {
        // Take items while they fit; a row holds at least one.
        int rowWidth = visible[first]->sizeHint().width();
        int rowHeight = visible[first]->sizeHint().height();
        qsizetype end = first + 1;
        while (end < visible.size()) {
            const QSize hint = visible[end]->sizeHint();
            // With a width of 100, spacing 6 and three items 40 wide, two take 86 and the third
            // would make 132, so it starts a new row.
            if (rowWidth + hSpacing_ + hint.width() > area.width()) {
                break;
            }
            rowWidth += hSpacing_ + hint.width();
            rowHeight = std::max(rowHeight, hint.height());
            ++end;
        }
        if (apply) {
            // Two such items leave 14 over, so the row starts 7 in. An item wider than the area
            // gets offset 0 and overflows at the end of the row instead of at its start.
            int offset = std::max(0, (area.width() - rowWidth) / 2);
            for (qsizetype i = first; i < end; ++i) {
                const QSize hint = visible[i]->sizeHint();
                // The offset counts from the leading edge: the first item stands at 7 left to
                // right and at 100 - 7 - 40 = 53 right to left. The + 1 is there because
                // QRect::right() is the last pixel inside.
                const int x =
                    rightToLeft ? area.right() + 1 - offset - hint.width() : area.left() + offset;
                visible[i]->setGeometry(
                    QRect(QPoint(x, y + (rowHeight - hint.height()) / 2), hint));
                offset += hint.width() + hSpacing_;
            }
        }
        y += rowHeight + vSpacing_;
        first = end;
    }
    const QMargins m = contentsMargins();
    // The loop adds spacing after the last row too, so it is taken off: two rows of 20 give 52 - 6
    // = 46 plus margins. With no visible item only the margins remain.
    return (visible.isEmpty() ? 0 : y - vSpacing_ - area.top()) + m.top() + m.bottom();
}

}  // namespace velnor
