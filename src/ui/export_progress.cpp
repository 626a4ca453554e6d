/*
 * Shows how far an export has come, as a count and a bar inside a modal overlay.
 * ExportProgressModal::update() opens the overlay on its first call and afterwards only feeds the
 * card; close(), also run by the destructor, takes it down.
 */
#include "ui/export_progress.h"

#include "base/translation.h"
#include "ui/modal_overlay.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace velnor {

ExportProgressCard::ExportProgressCard(QWidget* parent)
    : QWidget(parent), count_(new QLabel(this)), bar_(new QProgressBar(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    auto* title = new QLabel(translate(u"جارٍ التصدير"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(count_);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(260);
    layout->addWidget(bar_);
    setProgress(0, 0);
}

void ExportProgressCard::setProgress(int done, int total) {
    count_->setText(trArgs(u"{0} من {1}", done, total));
    // The maximum is at least 1 because QProgressBar shows a busy animation for a range of 0 to 0.
    // The range goes first, since the bar ignores a value outside it; 12 of 10 fills the bar at
    // 10.
    bar_->setRange(0, std::max(total, 1));
    bar_->setValue(std::min(done, std::max(total, 1)));
}

QString ExportProgressCard::countText() const {
    return count_->text();
}

int ExportProgressCard::barValue() const {
    return bar_->value();
}

int ExportProgressCard::barMaximum() const {
    return bar_->maximum();
}

void ExportProgressModal::update(int done, int total) {
    // shown_ stays set after closing, so one object opens its card at most once and later updates
    // do nothing.
    if (!card_ && !shown_ && context_) {
        card_ = new ExportProgressCard;
        shown_.emplace(
            ModalOverlay::run(context_, card_, ModalKind::dialog, OutsideTap::staysOpen));
    }
    if (card_) {
        card_->setProgress(done, total);
    }
}

void ExportProgressModal::close() {
    if (card_) {
        if (ModalOverlay* overlay = ModalOverlay::of(card_)) {
            overlay->closeWith();
        }
    }
    card_ = nullptr;
}

}  // namespace velnor
