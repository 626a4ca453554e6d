/*
 * Builds the suggestion form and takes a text from typing to posting. Edits of the suggestion run
 * through limitSuggestion, which cuts what goes past the limit and updates the counter. The send
 * button starts sendSuggestion, which checks the length, locks the buttons, awaits ErrorReports
 * and then either closes the dialog or shows an error. busy_ and errorText_ hold the state from
 * which retranslate rebuilds the button and error texts. openFeedbackSheet puts the form into a
 * modal dialog.
 */
#include "app/feedback_sheet.h"

#include "app/dialog_parts.h"
#include "base/detach.h"
#include "base/translation.h"
#include "board_screen/direction_following_edit.h"
#include "ui/app_theme.h"
#include "ui/circular_progress_indicator.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/snack_bar_host.h"
#include "ui/text_input_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace velnor {

namespace {

constexpr QRgb errorColour = 0xFFC62828;

}  // namespace

FeedbackSheet::FeedbackSheet(ErrorReports& reports, TimerSource& timers, QWidget* parent)
    : QWidget(parent), reports_(reports) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    title_ = new QLabel(this);
    title_->setWordWrap(true);
    setFontPixels(title_, 22);
    outer->addWidget(title_);

    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = scrollingColumn(this, column, contentWidth);
    QWidget* content = scroll->widget();

    intro_ = new QLabel(content);
    intro_->setWordWrap(true);
    intro_->setTextFormat(Qt::RichText);
    setFontPixels(intro_, 13);
    column->addWidget(intro_);
    column->addSpacing(12);

    suggestionLabel_ = new QLabel(content);
    column->addWidget(suggestionLabel_);
    suggestion_ = new DirectionFollowingEdit({}, content);
    suggestion_->setStyleSheet(outlinedFieldStyleSheet(u"QPlainTextEdit", u"4px 8px"));
    suggestion_->setTabChangesFocus(true);
    // Exactly eight lines, however much is written; again whenever its font or style changes.
    suggestion_->installEventFilter(this);
    suggestionLabel_->setBuddy(suggestion_);
    column->addWidget(suggestion_);
    counter_ = new QLabel(content);
    counter_->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    setFontPixels(counter_, 12);
    column->addWidget(counter_);
    column->addSpacing(8);

    contactLabel_ = new QLabel(content);
    column->addWidget(contactLabel_);
    contact_ = new QLineEdit(content);
    contact_->setStyleSheet(outlinedFieldStyleSheet(u"QLineEdit", u"0 12px"));
    contact_->setMinimumHeight(48);
    contactLabel_->setBuddy(contact_);
    column->addWidget(contact_);
    column->addStretch(1);
    auto* body = new QVBoxLayout;
    body->setSpacing(0);
    body->addWidget(scroll, 1);
    outer->addLayout(body, 1);

    // Under the scrolling column, right after the contact field when nothing scrolls, so the
    // message is in view next to the send button however short the window.
    errorLabel_ = new QLabel(this);
    errorLabel_->setWordWrap(true);
    errorLabel_->setTextFormat(Qt::PlainText);
    setFontPixels(errorLabel_, 12.5);
    QPalette errorPalette = errorLabel_->palette();
    errorPalette.setColor(QPalette::WindowText, QColor::fromRgba(errorColour));
    errorLabel_->setPalette(errorPalette);
    errorLabel_->setContentsMargins(0, 8, 0, 0);
    errorLabel_->setVisible(false);
    body->addWidget(errorLabel_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    const ThemeColors& theme = currentTheme();
    cancel_ = dialogTextButton(this);
    send_ = dialogFilledButton(theme.primary, theme.onPrimary, this);
    // The spinner sits in a layout inside the button, so it shows in the button's middle while
    // setBusy blanks the label.
    auto* inButton = new QHBoxLayout(send_);
    inButton->setContentsMargins(0, 0, 0, 0);
    spinner_ = new CircularProgressIndicator(send_, timers);
    spinner_->setFixedSize(18, 18);
    spinner_->setStrokeWidth(2);
    QPalette spinnerPalette = spinner_->palette();
    spinnerPalette.setColor(QPalette::Highlight, theme.onPrimary);
    spinner_->setPalette(spinnerPalette);
    spinner_->setVisible(false);
    inButton->addWidget(spinner_, 0, Qt::AlignCenter);
    actions->addWidget(cancel_);
    actions->addWidget(send_);
    outer->addLayout(actions);

    connect(cancel_, &QPushButton::clicked, this, [this] { closeModal(this); });
    connect(send_, &QPushButton::clicked, this, [this] { detach(sendSuggestion()); });
    // Records where the changed range ends, for limitSuggestion: 5 characters put in at position
    // 10 give 15. A pure deletion adds 0 and gives its own position.
    connect(suggestion_->document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { editEnd_ = position + added; });
    connect(suggestion_, &QPlainTextEdit::textChanged, this, [this] { limitSuggestion(); });

    watchUiLanguage(this, [this] { retranslate(); });
    // Nothing has been typed yet, so this call is what puts 0/4000 into the counter.
    limitSuggestion();
}

// Rebuilds the texts from the stored state and not from what the widgets show: during a send the
// button stays blank, and a visible error is translated again from its Arabic wording.
void FeedbackSheet::retranslate() {
    setLayoutDirection(uiTextDirection());
    title_->setText(translate(u"اقتراحات وملاحظات"));
    intro_->setText(QStringLiteral("<div style=\"line-height: 150%;\">%1</div>")
                        .arg(translate(u"يصل اقتراحك إلى المطوّر مباشرة.").toHtmlEscaped()));
    suggestionLabel_->setText(translate(u"اقتراحك"));
    contactLabel_->setText(translate(u"بريد أو رقم للتواصل (اختياري)"));
    cancel_->setText(buttonText(translate(u"إلغاء")));
    send_->setText(buttonText(busy_ ? QString() : translate(u"إرسال")));
    errorLabel_->setText(errorText_ ? translate(*errorText_) : QString());
}

// Refits the height and then hands the event to the base class, so the field still gets to handle
// it.
bool FeedbackSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == suggestion_ &&
        (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
         event->type() == QEvent::Polish || event->type() == QEvent::Show)) {
        fitEightLines();
    }
    return QWidget::eventFilter(watched, event);
}

void FeedbackSheet::fitEightLines() {
    // What the frame, the padding and the margins take, measured on the field as it is.
    const int chrome = suggestion_->height() - suggestion_->viewport()->height();
    // With a line spacing of 20, a document margin of 4 and 18 pixels of chrome this gives 8 * 20
    // + 2 * 4 = 168, and a fixed height of 186.
    const int lines = suggestionLines * suggestion_->fontMetrics().lineSpacing() +
                      int(2 * suggestion_->document()->documentMargin());
    suggestion_->setFixedHeight(lines + chrome);
}

// Runs on each text change. Cutting text is itself a change and comes back here through
// textChanged; limiting_ makes that inner call return at once, and the outer call goes on to place
// the caret and update the counter.
void FeedbackSheet::limitSuggestion() {
    if (limiting_) {
        return;
    }
    const int limit = int(ErrorReports::suggestionLimit);
    QTextDocument* document = suggestion_->document();
    // The document counts one more character than it holds: the closing paragraph mark.
    const int length = document->characterCount() - 1;
    if (length > limit) {
        limiting_ = true;
        // What the last edit inserted is cut from its end, so a paste never pushes out text
        // that was already there.
        const int excess = length - limit;
        // Pasting 30 characters at position 100 into a text of 3990 gives length 4020, excess 20
        // and an edit end of 130, so 110 to 130 is cut and the first 10 pasted characters stay.
        // The lower bound keeps the start of the cut from going below 0, the upper one keeps its
        // end inside the text.
        const int end = std::clamp(editEnd_, excess, length);
        QTextCursor cut(document);
        cut.setPosition(end - excess);
        cut.setPosition(end, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        QTextCursor caret = suggestion_->textCursor();
        // The caret goes to where the kept part of the insertion ends, so typing continues from
        // there.
        caret.setPosition(end - excess);
        suggestion_->setTextCursor(caret);
        limiting_ = false;
    }
    counter_->setText(QStringLiteral("%1/%2").arg(document->characterCount() - 1).arg(limit));
}

// Only the buttons are locked. The text fields stay editable, which cannot alter a running send
// because sendSuggestion copies both texts before it waits.
void FeedbackSheet::setBusy(bool busy) {
    busy_ = busy;
    cancel_->setEnabled(!busy);
    send_->setEnabled(!busy);
    spinner_->setVisible(busy);
    send_->setText(buttonText(busy ? QString() : translate(u"إرسال")));
}

// Expects the Arabic wording and not a translation, since the stored text is passed through
// translate here and again in retranslate. No value hides the label.
void FeedbackSheet::setErrorText(std::optional<QString> text) {
    errorText_ = std::move(text);
    errorLabel_->setVisible(errorText_.has_value());
    errorLabel_->setText(errorText_ ? translate(*errorText_) : QString());
}

QCoro::Task<> FeedbackSheet::sendSuggestion() {
    if (busy_) {
        co_return;
    }
    const QString suggestion = suggestion_->toPlainText().trimmed();
    // The length is taken after trimming, so three letters among spaces count as 3 and are refused
    // before anything is posted.
    if (suggestion.size() < minimumSuggestion) {
        setErrorText(QString::fromUtf16(u"اكتب اقتراحك بجملة واضحة"));
        co_return;
    }
    setBusy(true);
    setErrorText(std::nullopt);
    const QString contact = contact_->text().trimmed();
    // Becomes null when the sheet is destroyed during the wait, so it has to be tested before any
    // member is used again.
    const QPointer<FeedbackSheet> self(this);
    ErrorReports& reports = reports_;
    const bool delivered = co_await reports.submitSuggestion(contact, target_, suggestion);
    if (!self) {
        co_return;  // closed meanwhile: the result no longer matters
    }
    if (delivered) {
        // The host is looked up through the sheet, so this comes before closing it. From
        // closeModal on, only the local pointer is used, and it is tested in case the host is
        // missing or gone.
        const QPointer<SnackBarHost> snacks(SnackBarHost::of(this));
        closeModal(this);
        if (snacks) {
            snacks->messages().replace(translate(u"وصل اقتراحك، شكراً لك"));
        }
        co_return;
    }
    setBusy(false);
    // Without a configured endpoint and key a retry cannot help, so that case gets its own message
    // instead of the advice to check the connection.
    setErrorText(
        reports.isConfigured()
            ? QString::fromUtf16(u"تعذر الإرسال. تأكد من الاتصال بالإنترنت وحاول مرة أخرى.")
            : QString::fromUtf16(u"خدمة الاقتراحات غير مفعّلة في هذه النسخة بعد."));
}

QCoro::Task<> openFeedbackSheet(QWidget* context, ErrorReports& reports, TimerSource& timers) {
    // The sheet is created without a parent; showModalDialog is what places it over the window of
    // `context`.
    auto* sheet = new FeedbackSheet(reports, timers);
    co_await showModalDialog(context, sheet, OutsideTap::closes);
}

}  // namespace velnor
