#include "ui/centred_button.h"

#include <QStyleOptionButton>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace velnor {

namespace {

// The gap the common style leaves between a button's icon and its label.
constexpr int iconLabelGap = 4;

// The box of an icon of `icon` pixels and a label `textWidth` wide, centred in `area`; null
// when the group does not fit.
QRect centredGroup(const QRect& area, QSize icon, int textWidth) {
    int width = textWidth;
    if (icon.isValid() && !icon.isEmpty()) {
        width += icon.width() + (textWidth > 0 ? iconLabelGap : 0);
    }
    if (width <= 0 || width > area.width()) {
        return {};
    }
    return QRect(area.left() + (area.width() - width) / 2, area.top(), width, area.height());
}

QSize iconSizeOf(const QIcon& icon, QSize requested) {
    return icon.isNull() ? QSize() : icon.actualSize(requested);
}

}  // namespace

CentredToolButton::CentredToolButton(QWidget* parent) : QToolButton(parent) {
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void CentredToolButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const int textWidth = option.fontMetrics.size(Qt::TextShowMnemonic, option.text).width();
    const QRect group =
        option.toolButtonStyle == Qt::ToolButtonTextBesideIcon && option.arrowType == Qt::NoArrow
            ? centredGroup(rect(), iconSizeOf(option.icon, option.iconSize), textWidth)
            : QRect();
    if (group.isNull()) {
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
        return;
    }
    // The style draws the frame and backgrounds without content, then the label into a box
    // just wide enough for the group, where it sits icon first as usual.
    QStyleOptionToolButton panel = option;
    panel.text.clear();
    panel.icon = QIcon();
    painter.drawComplexControl(QStyle::CC_ToolButton, panel);
    option.rect = group;
    painter.drawControl(QStyle::CE_ToolButtonLabel, option);
}

CentredPushButton::CentredPushButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {}

void CentredPushButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const int textWidth = option.fontMetrics.size(Qt::TextShowMnemonic, option.text).width();
    const QRect group = centredGroup(contents, iconSizeOf(option.icon, option.iconSize), textWidth);
    if (group.isNull() || option.features.testFlag(QStyleOptionButton::HasMenu)) {
        painter.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    if (option.state.testFlag(QStyle::State_HasFocus)) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
    option.rect = group;
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
}

}  // namespace velnor
