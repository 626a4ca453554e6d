/*
 * Asks where something is to be deleted and turns the button pressed into a string for the caller.
 * askDeletePlace builds the content and awaits it in a modal overlay; each button closes that
 * overlay through closeModal, with an answer or without one. The dialog itself deletes nothing.
 */
#include "library/delete_place_dialog.h"

#include "base/translation.h"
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

class DeletePlaceDialog : public QWidget {
public:
    DeletePlaceDialog(QString title, bool onDevice, QString cloudAnswer)
        : title_(dialogHeading(this)), text_(new QLabel(this)) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        title_->setText(title);
        text_->setWordWrap(true);
        text_->setMaximumWidth(420);
        column->addWidget(title_);
        column->addWidget(text_);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        cancel_ = dialogTextButton(this);
        actions->addWidget(cancel_);
        // Closes without a value, which the caller gets as nullopt, the same as for a tap outside.
        connect(cancel_, &QPushButton::clicked, this, [this] { closeModal(this); });
        // When the board is not on the device, deviceOnly_ stays null, and the language callback
        // below has to test it.
        if (onDevice) {
            deviceOnly_ = dialogTextButton(this);
            actions->addWidget(deviceOnly_);
            connect(deviceOnly_, &QPushButton::clicked, this,
                    [this] { closeModal(this, QStringLiteral("device")); });
        }
        cloud_ = dialogFilledButton(kDanger, std::nullopt, this);
        actions->addWidget(cloud_);
        connect(cloud_, &QPushButton::clicked, this,
                [this, answer = std::move(cloudAnswer)] { closeModal(this, answer); });
        column->addLayout(actions);
        // Comes after the buttons are made, since the callback writes to them. onDevice is copied
        // into it because the constructor's parameter is gone by the next language change.
        watchUiLanguage(this, [this, onDevice] {
            setLayoutDirection(uiTextDirection());
            text_->setText(
                translate(u"اختر مكان الحذف. الحذف من السحابة نهائي ولا يمكن التراجع عنه."));
            cancel_->setText(buttonText(translate(u"إلغاء")));
            if (deviceOnly_) {
                deviceOnly_->setText(buttonText(translate(u"من الجهاز فقط")));
            }
            cloud_->setText(
                buttonText(onDevice ? translate(u"من الجهاز والسحابة") : translate(u"من السحابة")));
        });
    }

private:
    QLabel* title_;
    QLabel* text_;
    QPushButton* cancel_ = nullptr;
    QPushButton* deviceOnly_ = nullptr;
    QPushButton* cloud_ = nullptr;
};

}  // namespace

QCoro::Task<std::optional<QString>> askDeletePlace(QWidget* context, QString title, bool onDevice,
                                                   QString cloudAnswer) {
    // With no widget to show the dialog over, the answer is the same as for a cancel, so nothing
    // gets deleted.
    if (!context) {
        co_return std::nullopt;
    }
    auto* content = new DeletePlaceDialog(std::move(title), onDevice, std::move(cloudAnswer));
    co_return co_await showModalDialog<QString>(context, content, OutsideTap::closes);
}

}  // namespace velnor
