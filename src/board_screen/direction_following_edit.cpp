/*
 * Sets a text field's direction and alignment from what it contains, on each text change and
 * whenever the widget's layout direction changes.
 */
#include "board_screen/direction_following_edit.h"

#include "render/text_layout.h"

#include <QEvent>
#include <QTextDocument>
#include <QTextOption>

namespace velnor {

DirectionFollowingEdit::DirectionFollowingEdit(const QString& text, QWidget* parent)
    : QPlainTextEdit(text, parent) {
    connect(this, &QPlainTextEdit::textChanged, this, &DirectionFollowingEdit::followTextDirection);
    // The constructor's text was set before the connection existed, so it needs a call of its own.
    followTextDirection();
}

void DirectionFollowingEdit::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) {
        followTextDirection();
    }
}

// The document would keep the application's direction (left to right) whatever is typed.
void DirectionFollowingEdit::followTextDirection() {
    // Appended last, this letter decides only when the text has none: "123" in a right-to-left
    // widget runs right to left.
    const QChar widgetsLetter = layoutDirection() == Qt::RightToLeft ? QChar(0x0627) : QChar(u'a');
    const Qt::LayoutDirection direction = textDirectionOf(toPlainText() + widgetsLetter);
    // AlignAbsolute stops Qt from mirroring left and right.
    const Qt::Alignment side =
        Qt::AlignAbsolute | (direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    QTextOption option = document()->defaultTextOption();
    if (option.textDirection() == direction && option.alignment() == side) {
        return;
    }
    option.setTextDirection(direction);
    option.setAlignment(side);
    document()->setDefaultTextOption(option);
}

}  // namespace velnor
