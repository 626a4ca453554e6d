/*
 * Builds the consent dialog and runs it as a modal. The constructor only lays out and connects the
 * widgets; retranslate() holds every visible text, so a change of language reruns that one method
 * and leaves the widgets in place. The two buttons close the modal with true or false, and
 * askErrorReportConsent() passes this on as the answer. Nothing is sent from here.
 */
#include "app/error_report_dialog.h"

#include "app/dialog_parts.h"
#include "base/translation.h"
#include "ui/app_theme.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/text_input_dialog.h"

#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace velnor {

namespace {

// Plain text is forced because Qt would otherwise guess the format and could render a text that
// looks like markup.
QLabel* wrappedLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

ErrorReportDialog::ErrorReportDialog(ReportJson report, QWidget* parent)
    : QWidget(parent), report_(std::move(report)) {
    // The two category texts, read once; only their translation changes.
    const QJsonObject object = QJsonDocument::fromJson(report_).object();
    // Read from report_, since the parameter has already been moved from. A report that does not
    // parse, or lacks the member, gives an empty text.
    type_ = object.value(u"type").toString();
    typeDescription_ = object.value(u"typeDescription").toString();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    title_ = wrappedLabel(this);
    setFontPixels(title_, 22);
    outer->addWidget(title_);

    // Set by scrollingColumn() through the reference; the labels below are children of the
    // scrolled widget, not of the dialog.
    QVBoxLayout* column = nullptr;
    QScrollArea* scroll = scrollingColumn(this, column);
    QWidget* content = scroll->widget();

    typeLine_ = wrappedLabel(content);
    setFontPixels(typeLine_, 14, 700);
    column->addWidget(typeLine_);
    column->addSpacing(6);
    description_ = wrappedLabel(content);
    column->addWidget(description_);
    column->addSpacing(12);
    question_ = wrappedLabel(content);
    column->addWidget(question_);
    column->addSpacing(6);
    privacy_ = wrappedLabel(content);
    setFontPixels(privacy_, 12);
    column->addWidget(privacy_);

    previewToggle_ = new QToolButton(content);
    previewToggle_->setCheckable(true);
    previewToggle_->setAutoRaise(true);
    previewToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    previewToggle_->setArrowType(Qt::RightArrow);
    setFontPixels(previewToggle_, 13);
    column->addWidget(previewToggle_);

    preview_ = new QLabel(content);
    preview_->setTextFormat(Qt::PlainText);
    preview_->setWordWrap(true);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // JSON and error texts read left to right in both languages.
    preview_->setLayoutDirection(Qt::LeftToRight);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFontPixels(preview_, 11);
    // The toggled signal comes only with a change, so the hidden state has to be set here to match
    // the unchecked button and its right arrow.
    preview_->setVisible(false);
    column->addWidget(preview_);
    column->addStretch(1);
    scroll->setMinimumHeight(220);
    // The stretch gives spare height to the scroll area, so an expanded preview scrolls while the
    // title and the buttons stay visible.
    outer->addWidget(scroll, 1);

    connect(previewToggle_, &QToolButton::toggled, this, [this](bool expanded) {
        preview_->setVisible(expanded);
        previewToggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    });

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    const ThemeColors& theme = currentTheme();
    refuse_ = dialogTextButton(this);
    send_ = dialogFilledButton(theme.primary, theme.onPrimary, this);
    actions->addWidget(refuse_);
    actions->addWidget(send_);
    outer->addLayout(actions);
    connect(refuse_, &QPushButton::clicked, this, [this] { closeModal(this, false); });
    connect(send_, &QPushButton::clicked, this, [this] { closeModal(this, true); });

    watchUiLanguage(this, [this] { retranslate(); });
}

// Works from the stored keys each time, so type_ and typeDescription_ must stay untranslated: a
// text already translated could not be looked up for the next language.
void ErrorReportDialog::retranslate() {
    setLayoutDirection(uiTextDirection());
    preview_->setLayoutDirection(Qt::LeftToRight);
    title_->setText(translate(u"حدثت مشكلة"));
    typeLine_->setText(translate(u"نوع المشكلة") + QStringLiteral(": ") + translate(type_));
    description_->setText(translate(typeDescription_));
    question_->setText(translate(u"هل تسمح بإرسال تفاصيل هذه المشكلة إلى المطوّر لإصلاحها؟"));
    privacy_->setText(translate(
        u"لا تتضمن كلمة المرور ولا بيانات دخولك، وتُحجب الأرقام الطويلة والبريد الإلكتروني."));
    previewToggle_->setText(buttonText(translate(u"ما الذي سيُرسل بالضبط؟")));
    // Built again as well, because the labels of its first lines are translated.
    preview_->setText(errorReportPreviewText(report_));
    refuse_->setText(buttonText(translate(u"عدم الإرسال")));
    send_->setText(buttonText(translate(u"إرسال")));
}

QCoro::Task<bool> askErrorReportConsent(QWidget* context, ReportJson report) {
    auto* dialog = new ErrorReportDialog(std::move(report));
    const std::optional<bool> answer =
        co_await showModalDialog<bool>(context, dialog, OutsideTap::staysOpen);
    // A modal that ends without a value counts as a refusal, so only a click on the send button
    // gives true.
    co_return answer.value_or(false);
}

}  // namespace velnor
