/*
 * Offers one board as a QR code and reports whether it was delivered. shareCurrentBoard completes
 * the save, then showShareSessionDialog opens the dialog and starts startShareSession beside it;
 * that task builds the payload, prepares the offer and moves the dialog from the spinner page to
 * the offer or the error page. The dialog and its context can be deleted while a coroutine is
 * suspended, so guarded pointers are tested after awaiting. Errors are kept as functions and
 * resolved again in retranslate, which lets an open dialog follow a language change.
 */
#include "library/share_board_dialog.h"

#include "base/detach.h"
#include "base/translation.h"
#include "library/board_package.h"
#include "library/qr_code.h"
#include "ui/chrome.h"
#include "ui/circular_progress_indicator.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"
#include "ui/text_input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

namespace velnor {

namespace {

// A translation key and not the shown text: showError translates it.
QString genericFailure() {
    return QStringLiteral("تعذر تجهيز المشاركة.");
}

}  // namespace

ShareBoardDialog::ShareBoardDialog(SharePayloadBuilder build, TimerSource& timers,
                                   ShareDialogOptions options)
    : build_(std::move(build)), options_(std::move(options)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    title_ = dialogHeading(this);
    column->addWidget(title_);

    pages_ = new QStackedLayout;
    column->addLayout(pages_);

    // Added first, which makes it the stack's current page until showOffer or showError switches
    // to another.
    auto* spinnerArea = new QWidget(this);
    spinnerArea->setFixedHeight(120);
    auto* spinnerRow = new QHBoxLayout(spinnerArea);
    spinnerRow->addWidget(new CircularProgressIndicator(spinnerArea, timers), 0, Qt::AlignCenter);
    pages_->addWidget(spinnerArea);

    offerPage_ = new QWidget(this);
    pages_->addWidget(offerPage_);

    errorLabel_ = new QLabel(this);
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextFormat(Qt::PlainText);
    pages_->addWidget(errorLabel_);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    closeButton_ = dialogTextButton(this);
    actions->addWidget(closeButton_);
    column->addLayout(actions);
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeModal(this); });

    // Comes last because retranslate writes to the title, the close button and the error label
    // made above.
    watchUiLanguage(this, [this] { retranslate(); });
}

ShareBoardDialog::~ShareBoardDialog() {
    // Dropping the pointer would not be enough: startShareSession holds its own reference to the
    // offer while it awaits sent().
    if (offer_) {
        offer_->close();
    }
}

QString ShareBoardDialog::errorText() const {
    return error_ ? error_() : QString();
}

void ShareBoardDialog::retranslate() {
    setLayoutDirection(uiTextDirection());
    title_->setText(translate(u"مشاركة السبورة"));
    closeButton_->setText(buttonText(translate(u"إغلاق")));
    errorLabel_->setText(errorText());
    // Null until showOffer, which creates both labels before it calls this.
    if (notice_) {
        notice_->setText(
            translate(u"يشترط أن يكون تطبيق فيلنور مثبتاً على الجهاز الآخر لاستلام السبورة."));
        instructions_->setText(
            translate(u"امسح هذا الرمز من فيلنور على الجهاز الآخر. يجب أن يكون الجهازان على "
                      u"شبكة الواي فاي نفسها، والرمز صالح 5 دقائق."));
    }
}

// Must run at most once per dialog: it installs a layout on offerPage_, and a widget accepts just
// one.
void ShareBoardDialog::showOffer(std::shared_ptr<ShareOffer> offer) {
    offer_ = std::move(offer);
    state_ = State::offer;
    auto* column = new QVBoxLayout(offerPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new QrCodeWidget(offer_->link(), offerPage_), 0, Qt::AlignHCenter);

    auto* noticeBox = new QWidget(offerPage_);
    noticeBox->setObjectName(QStringLiteral("shareNotice"));
    noticeBox->setAttribute(Qt::WA_StyledBackground);
    noticeBox->setStyleSheet(QStringLiteral("#shareNotice { background: %1; border-radius: 8px; }")
                                 .arg(QColor::fromRgba(chrome::amber).lighter(170).name()));
    auto* noticeRow = new QHBoxLayout(noticeBox);
    auto* icon = new QLabel(noticeBox);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(24, 24));
    noticeRow->addWidget(icon, 0, Qt::AlignTop);
    notice_ = new QLabel(noticeBox);
    notice_->setWordWrap(true);
    QFont bold = notice_->font();
    bold.setBold(true);
    notice_->setFont(bold);
    noticeRow->addWidget(notice_, 1);
    column->addWidget(noticeBox);

    instructions_ = new QLabel(offerPage_);
    instructions_->setWordWrap(true);
    instructions_->setAlignment(Qt::AlignCenter);
    column->addWidget(instructions_);

    link_ = new QLabel(offerPage_);
    link_->setTextFormat(Qt::PlainText);
    link_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The link reads left to right in either UI language. Without its own direction the label
    // would inherit right-to-left from an Arabic dialog, and Qt would mirror AlignLeft to the
    // right.
    link_->setLayoutDirection(Qt::LeftToRight);
    link_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    link_->setWordWrap(true);
    QFont linkFont = link_->font();
    linkFont.setPointSize(12);
    link_->setFont(linkFont);
    link_->setMaximumHeight(QFontMetrics(linkFont).lineSpacing() * 2);
    link_->setText(offer_->link());
    column->addWidget(link_);

    retranslate();
    pages_->setCurrentWidget(offerPage_);
}

void ShareBoardDialog::showError(const QString& text) {
    showError([text] { return translate(text); });
}

void ShareBoardDialog::showError(std::function<QString()> text) {
    state_ = State::error;
    // The function is kept, not its result, so that retranslate can ask for the text again in the
    // new language.
    error_ = std::move(text);
    errorLabel_->setText(errorText());
    pages_->setCurrentWidget(errorLabel_);
}

QCoro::Task<> startShareSession(QPointer<ShareBoardDialog> dialog) {
    if (!dialog) {
        co_return;
    }
    try {
        // Copied into the coroutine frame: the dialog may be deleted during the build, and a
        // builder that is a lambda coroutine reads its captures from the function object until it
        // finishes.
        const SharePayloadBuilder build = dialog->build_;
        const QByteArray payload = co_await build();
        if (!dialog) {
            co_return;  // gone while the payload was built: nothing ever listens
        }
        std::shared_ptr<ShareOffer> offer = prepareLanShare(payload, dialog->options_.lan);
        dialog->showOffer(offer);
        const bool sent = co_await offer->sent();
        if (sent && dialog) {
            closeModal(dialog, true);
        }
    } catch (const ShareError& error) {
        if (dialog) {
            dialog->showError(QString::fromUtf8(error.what()));
        }
    } catch (const BoardTooLargeError& error) {
        if (dialog) {
            // The title is copied into the function because the exception object ends with this
            // handler, while the text is asked for again at a language change.
            dialog->showError(
                [title = error.title()] { return BoardTooLargeError::messageFor(title); });
        }
    } catch (...) {
        // Also covers a failure while waiting for the delivery, which replaces an offer already on
        // screen with the error page.
        if (dialog) {
            dialog->showError(genericFailure());
        }
    }
}

QCoro::Task<std::optional<bool>> showShareSessionDialog(QWidget* context, SharePayloadBuilder build,
                                                        TimerSource& timers,
                                                        ShareDialogOptions options) {
    auto* dialog = new ShareBoardDialog(std::move(build), timers, std::move(options));
    // The task starts at once and runs to its first suspension, so a builder that finishes without
    // suspending has its result in the dialog before it opens.
    detach(startShareSession(dialog));
    co_return co_await showModalDialog<bool>(context, dialog, OutsideTap::staysOpen);
}

SharePayloadBuilder boardPackageBuilder(BoardStore& boards, AssetStore& assets, QString boardId) {
    // The stores are held by reference and must outlive the builder; the id is copied. The package
    // is built when the builder is called, so it includes a save made after the builder was
    // created.
    return [&boards, &assets, boardId] { return buildBoardPackage(boards, assets, boardId); };
}

QCoro::Task<> shareCurrentBoard(QWidget* context,
                                std::function<QCoro::Task<bool>()> completePendingSave,
                                SharePayloadBuilder build, TimerSource& timers,
                                ShareDialogOptions options) {
    QPointer<QWidget> guard(context);
    if (!co_await completePendingSave()) {
        if (guard) {
            showSnack(guard, translate(u"تعذر حفظ اللوحة. تبقى مفتوحة حتى لا تضيع تعديلاتك."));
        }
        co_return;
    }
    if (!guard) {
        co_return;
    }
    const std::optional<bool> sent =
        co_await showShareSessionDialog(guard, std::move(build), timers, std::move(options));
    // Comparing with true rules out both false and no value; the close button gives the latter.
    if (sent == true && guard) {
        showSnack(guard, translate(u"تم إرسال السبورة"));
    }
}

}  // namespace velnor
