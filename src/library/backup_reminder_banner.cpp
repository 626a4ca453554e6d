#include "library/backup_reminder_banner.h"

#include "base/detach.h"
#include "base/translation.h"
#include "library/home_screen_state.h"
#include "ui/app_theme.h"
#include "ui/language_scope.h"
#include "ui/text_input_dialog.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace velnor {

namespace {

const QColor kBand(0xFFE3F2FD);
const QColor kBandEdge(0xFFBBDEFB);
const QColor kBandText(0xFF0D3C61);

}  // namespace

BackupReminderBanner::BackupReminderBanner(HomeScreenState& state, QWidget* parent)
    : QWidget(parent),
      state_(state),
      text_(new QLabel(this)),
      export_(dialogFilledButton(currentTheme().primary, std::nullopt, this)),
      later_(dialogTextButton(this)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(12);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    text_->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(kBandText.name()));
    row->addWidget(text_, 1);
    row->addWidget(later_);
    row->addWidget(export_);
    connect(export_, &QPushButton::clicked, this, [this] {
        if (state_.hooks().exportAllBoards) {
            detach(state_.hooks().exportAllBoards(state_));
        }
    });
    connect(later_, &QPushButton::clicked, this, [this] {
        if (state_.hooks().snoozeBackupReminder) {
            detach(state_.hooks().snoozeBackupReminder(state_));
        }
    });
    watchUiLanguage(this, [this] {
        // A build without providers has no cloud account to suggest.
        text_->setText(state_.services().cloud.signInOffered()
                           ? translate(u"لم تحفظ نسخة احتياطية من سبوراتك منذ أكثر من 15 يوماً. "
                                       u"صدّر كل سبوراتك في ملف واحد، أو اربط حساباً سحابياً.")
                           : translate(u"لم تحفظ نسخة احتياطية من سبوراتك منذ أكثر من 15 يوماً. "
                                       u"صدّر كل سبوراتك في ملف واحد."));
        export_->setText(buttonText(translate(u"تصدير الكل")));
        later_->setText(buttonText(translate(u"لاحقاً")));
    });
}

void BackupReminderBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBand);
    p.fillRect(QRect(0, height() - 1, width(), 1), kBandEdge);
}

}  // namespace velnor
