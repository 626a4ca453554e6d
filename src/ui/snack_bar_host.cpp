#include "ui/snack_bar_host.h"

#include "ui/app_theme.h"
#include "ui/modal_overlay.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace velnor {

namespace {

constexpr int kMinHeight = 48;

}  // namespace

SnackBarHost::SnackBarHost(QWidget* window, TimerSource& timers)
    : QWidget(window), queue_(timers, this), label_(new QLabel(this)) {
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, currentTheme().inverseOnSurface);
    label_->setPalette(palette);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(label_);

    window->installEventFilter(this);
    connect(&queue_, &Notifier::changed, this, &SnackBarHost::refresh);
    hide();
}

SnackBarHost* SnackBarHost::of(const QWidget* widget) {
    if (!widget) {
        return nullptr;
    }
    return widget->window()->findChild<SnackBarHost*>(QString(), Qt::FindDirectChildrenOnly);
}

void SnackBarHost::refresh() {
    const auto& message = queue_.current();
    if (!message) {
        hide();
        return;
    }
    label_->setText(*message);
    layOut();
    raise();
    // Open modals stay above the bar, in their own order.
    for (auto* overlay :
         parentWidget()->findChildren<ModalOverlay*>(QString(), Qt::FindDirectChildrenOnly)) {
        overlay->raise();
    }
    show();
}

void SnackBarHost::layOut() {
    const QSize area = parentWidget()->size();
    const int height = std::max(kMinHeight, heightForWidth(area.width()));
    setGeometry(0, area.height() - height, area.width(), height);
}

bool SnackBarHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && queue_.current()) {
        layOut();
    }
    return QWidget::eventFilter(watched, event);
}

void SnackBarHost::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), currentTheme().inverseSurface);
}

}  // namespace velnor

namespace velnor {

void showSnackForState(const QWidget* state, const QString& text) {
    if (SnackBarHost* host = SnackBarHost::of(state)) {
        host->messages().replace(text);
    }
}

void showSnack(const QWidget* context, const QString& text) {
    if (SnackBarHost* host = SnackBarHost::of(context)) {
        host->messages().show(text);
    }
}

}  // namespace velnor
