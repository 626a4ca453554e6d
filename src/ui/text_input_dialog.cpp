#include "ui/text_input_dialog.h"

#include "base/translation.h"
#include "ui/app_theme.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velnor {

namespace {

QString rgba(const QColor& colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

// `over` laid on `base` at `opacity`, as an opaque colour: style sheets cannot stack a
// translucent state layer on a background.
QColor overlaid(const QColor& base, const QColor& over, double opacity) {
    auto mix = [opacity](int a, int b) { return qRound(a + (b - a) * opacity); };
    return QColor(mix(base.red(), over.red()), mix(base.green(), over.green()),
                  mix(base.blue(), over.blue()), base.alpha());
}

class TextInputDialog : public QWidget {
public:
    TextInputDialog(QString title, QString hint, const QString& initialText)
        : title_(std::move(title)), hint_(std::move(hint)) {
        const ThemeColors& theme = currentTheme();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);

        heading_ = dialogHeading(this);
        column->addWidget(heading_);

        // Made before the buttons, so it is first in the focus chain the overlay walks.
        field_ = new QLineEdit(initialText, this);
        field_->setMinimumHeight(48);
        field_->setStyleSheet(outlinedFieldStyleSheet(u"QLineEdit", u"0 12px"));
        column->addWidget(field_);

        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        cancel_ = dialogTextButton(this);
        done_ = dialogFilledButton(theme.primary, theme.onPrimary, this);
        actions->addWidget(cancel_);
        actions->addWidget(done_);
        column->addLayout(actions);

        connect(cancel_, &QPushButton::clicked, this, [this] { closeModal(this); });
        connect(done_, &QPushButton::clicked, this, [this] { closeModal(this, field_->text()); });
        connect(field_, &QLineEdit::returnPressed, this,
                [this] { closeModal(this, field_->text()); });

        watchUiLanguage(this, [this] { retranslate(); });
    }

protected:
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        field_->setFocus(Qt::OtherFocusReason);
    }

private:
    void retranslate() {
        setLayoutDirection(uiTextDirection());
        heading_->setText(translate(title_));
        field_->setPlaceholderText(translate(hint_));
        cancel_->setText(buttonText(translate(u"إلغاء")));
        done_->setText(buttonText(translate(u"تم")));
    }

    QString title_;
    QString hint_;
    QLabel* heading_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* done_ = nullptr;
};

}  // namespace

QString outlinedFieldStyleSheet(QStringView selector, QStringView padding) {
    const ThemeColors& theme = currentTheme();
    return QStringLiteral(
               "%1 { border: 1px solid %2; border-radius: 4px; padding: %3;"
               " background: transparent; }"
               "%1:focus { border: 2px solid %4; }")
        .arg(selector, rgba(theme.outline), padding, rgba(theme.primary));
}

QCoro::Task<std::optional<QString>> showTextInputDialog(QWidget* context, QString hint,
                                                        QString title, QString initialText) {
    auto* content = new TextInputDialog(std::move(title), std::move(hint), initialText);
    co_return co_await showModalDialog<QString>(context, content, OutsideTap::closes);
}

QLabel* dialogHeading(QWidget* parent) {
    auto* heading = new QLabel(parent);
    QFont font = heading->font();
    font.setPixelSize(22);
    heading->setFont(font);
    heading->setWordWrap(true);
    heading->setTextFormat(Qt::PlainText);
    return heading;
}

QPushButton* dialogTextButton(QWidget* parent) {
    const ThemeColors& theme = currentTheme();
    auto* button = new QPushButton(parent);
    button->setMinimumHeight(40);
    button->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 20px; padding: 0 12px;"
                       " color: %1; background: transparent; }"
                       "QPushButton:hover { background: %2; }"
                       "QPushButton:pressed, QPushButton:focus { background: %3; }")
            .arg(rgba(theme.primary),
                 rgba(QColor(theme.primary.red(), theme.primary.green(), theme.primary.blue(), 20)),
                 rgba(QColor(theme.primary.red(), theme.primary.green(), theme.primary.blue(),
                             26))) +
        disabledButtonRule(u"QPushButton", ButtonLook::text));
    return button;
}

QPushButton* dialogFilledButton(QColor background, std::optional<QColor> foreground,
                                QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setMinimumHeight(40);
    const QColor text = foreground.value_or(currentTheme().onPrimary);
    QString sheet = QStringLiteral(
                        "QPushButton { border: none; border-radius: 20px; padding: 0 24px;"
                        " color: %1; background: %2; }")
                        .arg(rgba(text), rgba(background));
    if (foreground) {
        sheet += QStringLiteral(
                     "QPushButton:hover { background: %1; }"
                     "QPushButton:focus { background: %2; }"
                     "QPushButton:pressed { background: %2; }")
                     .arg(rgba(overlaid(background, *foreground, 0.08)),
                          rgba(overlaid(background, *foreground, 0.1)));
    }
    sheet += disabledButtonRule(u"QPushButton", ButtonLook::filled);
    button->setStyleSheet(sheet);
    return button;
}

QPushButton* dialogOutlinedButton(QWidget* parent) {
    const ThemeColors& theme = currentTheme();
    auto* button = new QPushButton(parent);
    button->setMinimumHeight(40);
    button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 20px;"
                                         " padding: 0 24px; color: %2; background: transparent; }"
                                         "QPushButton:hover { background: #14000000; }")
                              .arg(rgba(theme.outline), rgba(theme.primary)) +
                          disabledButtonRule(u"QPushButton", ButtonLook::outlined));
    return button;
}

QString disabledButtonRule(QStringView selector, ButtonLook look) {
    const ThemeColors& theme = currentTheme();
    QString rule = QStringLiteral("color: %1;").arg(rgba(disabledContentColor(theme)));
    const QString container = rgba(disabledContainerColor(theme));
    if (look == ButtonLook::filled) {
        rule += QStringLiteral(" background: %1;").arg(container);
    } else if (look == ButtonLook::outlined) {
        rule += QStringLiteral(" border-color: %1;").arg(container);
    } else {
        rule += QStringLiteral(" background: transparent;");
    }
    return QStringLiteral("%1:disabled { %2 }").arg(selector, rule);
}

}  // namespace velnor
