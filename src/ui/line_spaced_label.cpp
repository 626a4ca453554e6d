/*
 * Lays out and paints a label's text itself, with a fixed distance between lines. layOut() breaks
 * the text for a width and positions the lines; the size functions use its line count, and
 * paintEvent() runs it again and draws the result. Both work from the same margins and pitch, so
 * measured and painted lines agree for the same width.
 */
#include "ui/line_spaced_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velnor {

LineSpacedLabel::LineSpacedLabel(QWidget* parent, double lineSpacing)
    : LineSpacedLabel(QString(), parent, lineSpacing) {}

LineSpacedLabel::LineSpacedLabel(const QString& text, QWidget* parent, double lineSpacing)
    : QLabel(text, parent), lineSpacing_(lineSpacing) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

qreal LineSpacedLabel::linePitch() const {
    const QFont& f = font();
    // pixelSize() is -1 for a font set in points, which is then converted: 12 pt at 96 dpi is 16
    // pixels, and a spacing of 1.5 gives a pitch of 24.
    const qreal pixels = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * logicalDpiY() / 72.0;
    return lineSpacing_ * pixels;
}

QMargins LineSpacedLabel::around() const {
    const QRect inner = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // QRect's right and bottom are the last pixels inside, hence the - 1: an inner right of 191 in
    // a width of 200 leaves 8.
    return {inner.left(), inner.top(), width() - 1 - inner.right(), height() - 1 - inner.bottom()};
}

int LineSpacedLabel::layOut(QTextLayout& layout, qreal width) const {
    // Left and right are swapped here for a right-to-left label. The vertical part is masked off
    // because paintEvent() applies it to the block as a whole.
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()) &
                       Qt::AlignHorizontal_Mask);
    option.setTextDirection(layoutDirection());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setText(text());
    layout.setFont(font());
    layout.setTextOption(option);
    const qreal pitch = linePitch();
    int count = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Each line sits in the middle of its own band of the pitch.
        line.setPosition(QPointF(0, count * pitch + (pitch - line.height()) / 2));
        ++count;
    }
    layout.endLayout();
    return count;
}

int LineSpacedLabel::heightForWidth(int width) const {
    const QMargins m = around();
    QTextLayout layout;
    const int lines = layOut(layout, std::max(1, width - m.left() - m.right()));
    // Rounded up so that a fractional pitch does not cut the last line: 3 lines at 22.5 need 68.
    return int(std::ceil(lines * linePitch())) + m.top() + m.bottom();
}

QSize LineSpacedLabel::sizeHint() const {
    // The label's own choice of width for wrapped text, with the height these lines need.
    QSize hint = QLabel::sizeHint();
    hint.setHeight(heightForWidth(hint.width()));
    return hint;
}

QSize LineSpacedLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    hint.setHeight(heightForWidth(hint.width()));
    return hint;
}

void LineSpacedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawFrame(&painter);
    const QMargins m = around();
    const QRect box = rect().marginsRemoved(m);
    QTextLayout layout;
    const int lines = layOut(layout, box.width());
    const qreal textHeight = lines * linePitch();
    qreal top = box.top();
    if (alignment() & Qt::AlignBottom) {
        // Where the text is taller than the box this rises above the box's top, keeping the last
        // lines in view.
        top = box.bottom() + 1 - textHeight;
    } else if (alignment() & Qt::AlignVCenter) {
        top = box.top() + (box.height() - textHeight) / 2;
    }
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(box.left(), top));
}

}  // namespace velnor
