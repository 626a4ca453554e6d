/*
 * Fits plain text into a label of limited width and line count. elideToLines turns a text into
 * lines joined by newlines, and refit() hands that result to QLabel when the text is set or the
 * label is resized. full_ keeps the uncut text, so a label that grows again can show more of it.
 * sizeHint and heightForWidth also measure full_, not the text on show. With a line height factor
 * other than 1.0, paintEvent draws the lines itself at the spacing heightForWidth counted with.
 */
#include "cloud/elided_text_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace velnor {

QString elideToLines(const QString& text, const QFont& font, int width, int lines) {
    if (width <= 0 || lines <= 0) {
        return {};
    }
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList kept;
    bool cut = false;
    for (int n = 0;; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (n == lines - 1) {
            const QString rest = text.mid(line.textStart());
            const QString last =
                QFontMetrics(font).elidedText(rest.simplified(), Qt::ElideRight, width);
            cut = last != rest;
            kept << (cut ? last : rest);
            break;
        }
        kept << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return kept.join(u'\n');
}

ElidedTextLabel::ElidedTextLabel(int maxLines, QWidget* parent)
    : QLabel(parent), maxLines_(maxLines) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ElidedTextLabel::setFullText(const QString& text) {
    full_ = text;
    setToolTip(QString());
    // No resize event follows when the size stays the same, so the new text is fitted here.
    refit(width());
    updateGeometry();
}

int ElidedTextLabel::heightForWidth(int width) const {
    // Lines are joined by newlines, so two newlines mean three lines, and an empty text still
    // takes the height of one.
    const int shown =
        int(elideToLines(full_, font(),
                         width - contentsMargins().left() - contentsMargins().right(), maxLines_)
                .count(u'\n')) +
        1;
    return shown * lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

QSize ElidedTextLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    // The extra pixel leaves the text slightly more room than its measured advance.
    const int wide = fontMetrics().horizontalAdvance(full_) + m.left() + m.right() + 1;
    const int w = std::min(wide, maximumWidth());
    return {w, heightForWidth(w)};
}

QSize ElidedTextLabel::minimumSizeHint() const {
    return {0, lineSpacing()};
}

void ElidedTextLabel::setLineHeight(double factor) {
    lineHeight_ = factor;
    updateGeometry();
    update();
}

int ElidedTextLabel::lineSpacing() const {
    // The two cases measure differently: lineSpacing() includes the font's leading, height() does
    // not. A height of 17 with factor 1.5 gives 25.5, rounded up to 26.
    return lineHeight_ == 1.0 ? fontMetrics().lineSpacing()
                              : int(std::ceil(fontMetrics().height() * lineHeight_));
}

void ElidedTextLabel::paintEvent(QPaintEvent* event) {
    if (lineHeight_ == 1.0) {
        QLabel::paintEvent(event);
        return;
    }
    // Each line centred in its own band of the line height. As QLabel draws plain text, every
    // line is laid out in the direction of the whole text and aligned to its start, whatever
    // the direction of the UI: a wrapped line starting with a Latin word stays right to left.
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    const int spacing = lineSpacing();
    const Qt::LayoutDirection direction = full_.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    painter.setLayoutDirection(direction);
    // visualAlignment has already turned a leading alignment into left or right; AlignAbsolute
    // keeps drawText from mirroring it a second time.
    const int flags =
        int(QStyle::visualAlignment(direction, alignment() & Qt::AlignHorizontal_Mask) |
            Qt::AlignAbsolute | Qt::AlignVCenter) |
        (direction == Qt::RightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    const QStringList lines = text().split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QRect band(area.left(), area.top() + i * spacing, area.width(), spacing);
        painter.drawText(band, flags, lines.at(i));
    }
}

void ElidedTextLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refit(event->size().width());
}

void ElidedTextLabel::refit(int width) {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    // With no room inside the margins elideToLines would return nothing, so the full text is set
    // instead.
    setText(inner > 0 ? elideToLines(full_, font(), inner, maxLines_) : full_);
}

}  // namespace velnor
