#include "ui/confirm_dialog.h"

#include "base/translation.h"
#include "ui/app_theme.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/text_input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velnor {

namespace {

class ConfirmDialog : public QWidget {
public:
    explicit ConfirmDialog(ConfirmQuestion question) : question_(std::move(question)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        title_ = dialogHeading(this);
        text_ = new QLabel(this);
        text_->setWordWrap(true);
        // The text may carry a board's title or a version from outside: never markup.
        text_->setTextFormat(Qt::PlainText);
        column->addWidget(title_);
        column->addWidget(text_);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        cancel_ = dialogTextButton(this);
        confirm_ = dialogFilledButton(question_.confirmColour, std::nullopt, this);
        actions->addWidget(cancel_);
        actions->addWidget(confirm_);
        column->addLayout(actions);
        connect(cancel_, &QPushButton::clicked, this, [this] { closeModal(this, false); });
        connect(confirm_, &QPushButton::clicked, this, [this] { closeModal(this, true); });
        watchUiLanguage(this, [this] {
            setLayoutDirection(uiTextDirection());
            title_->setText(question_.title ? question_.title() : QString());
            title_->setVisible(!title_->text().isEmpty());
            text_->setText(question_.text ? question_.text() : QString());
            cancel_->setText(
                buttonText(question_.cancel ? question_.cancel() : translate(u"إلغاء")));
            confirm_->setText(buttonText(question_.confirm ? question_.confirm() : QString()));
        });
    }

private:
    ConfirmQuestion question_;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

}  // namespace

QCoro::Task<std::optional<bool>> askQuestion(QWidget* context, ConfirmQuestion question) {
    auto* content = new ConfirmDialog(std::move(question));
    co_return co_await showModalDialog<bool>(context, content, OutsideTap::closes);
}

namespace {

ConfirmQuestion untitledQuestion(QString message, const char16_t* confirm, QColor colour) {
    ConfirmQuestion question;
    question.text = [message] { return translate(message); };
    question.confirm = [confirm] { return translate(confirm); };
    question.cancel = [] { return translate(u"إلغاء"); };
    question.confirmColour = colour;
    return question;
}

}  // namespace

QCoro::Task<std::optional<bool>> confirmContinueDialog(QWidget* context, QString message) {
    return askQuestion(context,
                       untitledQuestion(std::move(message), u"متابعة", currentTheme().primary));
}

QCoro::Task<std::optional<bool>> confirmDeleteDialog(QWidget* context, QString message) {
    return askQuestion(context, untitledQuestion(std::move(message), u"حذف", kDanger));
}

QCoro::Task<bool> askToConfirm(QWidget* context, ConfirmQuestion question) {
    const std::optional<bool> answer = co_await askQuestion(context, std::move(question));
    co_return answer.value_or(false);
}

}  // namespace velnor
