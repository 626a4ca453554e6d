#include "cloud/account_link_screen.h"

#include "base/detach.h"
#include "base/timer.h"
#include "base/translation.h"
#include "cloud/cloud_config.h"
#include "cloud/cloud_service.h"
#include "cloud/elided_text_label.h"
#include "store/access_store.h"
#include "ui/app_logo.h"
#include "ui/chrome.h"
#include "ui/circular_progress_indicator.h"
#include "ui/language_scope.h"
#include "ui/text_input_dialog.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace velnor {

namespace {

constexpr int kColumnWidth = 520;
constexpr int kMargin = 24;
const QColor kErrorRed(0xFFF44336);

QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

QString providerLabel(QStringView providerId) {
    return providerId == googleProviderId ? translate(u"المتابعة عبر Google Drive")
                                          : translate(u"المتابعة عبر OneDrive");
}

// An arrow entering a door, on the 20-unit grid of `box`.
void paintLoginGlyph(QPainter& p, const QRectF& box, const QColor& colour) {
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 20.0, box.height() / 20.0);
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath door;
    door.moveTo(11, 3.5);
    door.lineTo(15.5, 3.5);
    door.quadTo(16.5, 3.5, 16.5, 4.5);
    door.lineTo(16.5, 15.5);
    door.quadTo(16.5, 16.5, 15.5, 16.5);
    door.lineTo(11, 16.5);
    p.drawPath(door);
    p.drawLine(QPointF(3.5, 10), QPointF(12, 10));
    QPainterPath head;
    head.moveTo(9, 6.5);
    head.lineTo(12.5, 10);
    head.lineTo(9, 13.5);
    p.drawPath(head);
    p.restore();
}

// A provider's button: the login glyph and the label as one centred group, measured with
// the shaped text so that a label mixing Arabic and Latin stays centred.
class ProviderButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text.clear();
        option.icon = QIcon();
        painter.drawControl(QStyle::CE_PushButton, option);
        const QColor colour = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                              QPalette::ButtonText);
        constexpr int glyph = 20;
        constexpr int gap = 8;
        // Measured in the font the style left on the painter, the one the label is drawn in.
        const QFontMetrics metrics = painter.fontMetrics();
        const int textWidth =
            std::min(metrics.horizontalAdvance(text()), width() - glyph - gap - 24);
        const int left = (width() - glyph - gap - textWidth) / 2;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRect textBox(rtl ? left : left + glyph + gap, 0, textWidth, height());
        const QRectF glyphBox(rtl ? left + textWidth + gap : left, (height() - glyph) / 2.0, glyph,
                              glyph);
        painter.setRenderHint(QPainter::Antialiasing);
        paintLoginGlyph(painter, glyphBox, colour);
        painter.setPen(colour);
        // Not elided: the measure of a label mixing scripts can fall a little short.
        painter.drawText(textBox, Qt::AlignCenter | Qt::TextDontClip, text());
    }
};

QLabel* plainLabel(QWidget* parent, int pixelSize, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(colour)));
    return label;
}

// Wrapped, centred plain text with the line height as a factor of the font's.
ElidedTextLabel* spacedLabel(QWidget* parent, int pixelSize, const QColor& colour,
                             double lineHeight) {
    auto* label = new ElidedTextLabel(1000, parent);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(colour)));
    label->setLineHeight(lineHeight);
    return label;
}

QPushButton* wideButton(QWidget* parent, bool filled) {
    QPushButton* button = filled ? new ProviderButton(parent) : new QPushButton(parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const ThemeColors& theme = appTheme();
    const QColor navy = QColor::fromRgba(chrome::navy);
    const QColor border = QColor::fromRgba(chrome::border);
    if (filled) {
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 12px; padding: 0 18px; font-size: 15px;"
                           " font-weight: 600; }"
                           "QPushButton:hover { background: %3; }"
                           "QPushButton:disabled { background: %4; color: %5; }")
                .arg(css(theme.primary), css(theme.onPrimary), css(theme.primary.lighter(115)),
                     css(QColor(0xFFE3E8F0)), css(QColor(0xFF8793A8))));
    } else {
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %2;"
                           " border-radius: 12px; padding: 0 18px; font-size: 15px; }"
                           "QPushButton:hover { background: %3; }"
                           "QPushButton:disabled { color: %4; background: %5; }")
                .arg(css(navy), css(border), css(QColor(0xFFF3F6FA)), css(QColor(0xFF8793A8)),
                     css(QColor(0xFFF7F9FC))));
    }
    return button;
}

}  // namespace

QString limitedGuestModeText(const CloudService& cloud) {
    if (cloud.signInOffered()) {
        return signInAsk(cloud,
                         u"وضع الزائر المحدود: يمكنك الكتابة بالقلم والمحو على سبوراتك وحذفها. "
                         u"سجّل الدخول بحساب {0} لإنشاء لوحات جديدة واستخدام بقية الأدوات "
                         u"والتصدير والمشاركة.");
    }
    return translate(limitedGuestModeSummary) + u' ' + translate(signInUnavailableText);
}

AccountLinkView accountLinkView(const AccessStore& access, const CloudService& cloud,
                                const AccountLinkOptions& options, bool busy) {
    AccountLinkView view;
    view.subtitle = options.subtitle ? *options.subtitle
                                     : signInAsk(cloud,
                                                 u"سجّل الدخول ليُحفظ عملك تلقائياً في حسابك ويكون "
                                                 u"متاحاً على أجهزتك الأخرى.");
    const auto button = [&](QStringView id) {
        const QString label = providerLabel(id);
        if (!cloud.clients.contains(id.toString())) {
            return AccountLinkView::Button{trArgs(u"{0} (قريباً)", label), false};
        }
        return AccountLinkView::Button{label, !busy};
    };
    view.google = button(googleProviderId);
    view.microsoft = button(microsoftProviderId);
    view.waitingShown = busy;
    view.error = cloud.lastError.value();
    view.guestHintShown = view.error.has_value() && options.allowGuest;
    view.guestBlockShown = options.allowGuest;
    const int left = AccessStore::guestBoardLimit - access.guestBoardsUsed();
    view.guest.label = left > 0 ? trArgs(u"المتابعة كزائر (تبقّى {0} من {1} لوحات)", left,
                                         AccessStore::guestBoardLimit)
                                : translate(u"المتابعة في وضع الزائر المحدود");
    view.guest.enabled = !busy;
    // Without a provider the subtitle already says that signing in is not available.
    view.guestExplanation =
        cloud.signInOffered() ? limitedGuestModeText(cloud) : translate(limitedGuestModeSummary);
    view.guestExplanationShown = options.allowGuest && left <= 0;
    view.backShown = bool(options.onBack);
    return view;
}

AccountLinkScreen::AccountLinkScreen(AccessStore& access, CloudService& cloud,
                                     AccountLinkOptions options, QWidget* parent)
    : QWidget(parent), access_(access), cloud_(cloud), options_(std::move(options)) {
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, appTheme().surface);
    setPalette(page);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* host = new QWidget;
    host->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(host);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* columnWidget = new QWidget(host);
    columnWidget->setMaximumWidth(kColumnWidth);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column takes the width up to its maximum; the rest goes to either side.
    centre->addStretch(1);
    centre->addWidget(columnWidget, 1000);
    centre->addStretch(1);
    scroll->setWidget(host);

    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(0);
    column->addStretch(1);

    const QColor navy = QColor::fromRgba(chrome::navy);
    const QColor grey = QColor::fromRgba(chrome::slate);
    column->addWidget(new AppLogo(84, QString::fromUtf16(AppLogo::defaultResource), columnWidget),
                      0, Qt::AlignHCenter);
    column->addSpacing(16);
    title_ = plainLabel(columnWidget, 22, navy);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::Bold);
    title_->setFont(titleFont);
    column->addWidget(title_);
    column->addSpacing(12);
    subtitle_ = spacedLabel(columnWidget, 15, grey, 1.6);
    column->addWidget(subtitle_);
    column->addSpacing(24);

    google_ = wideButton(columnWidget, true);
    column->addWidget(google_);
    column->addSpacing(10);
    microsoft_ = wideButton(columnWidget, true);
    column->addWidget(microsoft_);
    column->addSpacing(10);
    connect(google_, &QPushButton::clicked, this,
            [this] { detach(signInFromAccountScreen(QString::fromUtf16(googleProviderId))); });
    connect(microsoft_, &QPushButton::clicked, this,
            [this] { detach(signInFromAccountScreen(QString::fromUtf16(microsoftProviderId))); });

    waiting_ = new QWidget(columnWidget);
    auto* waitingRow = new QHBoxLayout(waiting_);
    waitingRow->setContentsMargins(0, 12, 0, 12);
    waitingRow->setSpacing(8);
    auto* spinner = new CircularProgressIndicator(waiting_, qtTimerSource());
    spinner->setFixedSize(18, 18);
    spinner->setStrokeWidth(2);
    waitingText_ = plainLabel(waiting_, 13, grey);
    waitingText_->setWordWrap(false);
    waitingRow->addStretch(1);
    waitingRow->addWidget(spinner);
    waitingRow->addWidget(waitingText_);
    waitingRow->addStretch(1);
    column->addWidget(waiting_);

    auto* errorLabel = new ElidedTextLabel(3, columnWidget);
    errorLabel->setAlignment(Qt::AlignCenter);
    QFont small = errorLabel->font();
    small.setPixelSize(12);
    errorLabel->setFont(small);
    errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(css(kErrorRed)));
    errorLabel->setContentsMargins(0, 8, 0, 0);
    error_ = errorLabel;
    column->addWidget(error_);
    guestHint_ = plainLabel(columnWidget, 12, grey);
    guestHint_->setContentsMargins(0, 8, 0, 0);
    column->addWidget(guestHint_);

    guestBlock_ = new QWidget(columnWidget);
    auto* guestColumn = new QVBoxLayout(guestBlock_);
    guestColumn->setContentsMargins(0, 0, 0, 0);
    guestColumn->setSpacing(0);
    auto* divider = new QFrame(guestBlock_);
    divider->setFixedHeight(1);
    divider->setStyleSheet(
        QStringLiteral("background: %1;").arg(css(QColor::fromRgba(chrome::divider))));
    guestColumn->addSpacing(15);
    guestColumn->addWidget(divider);
    guestColumn->addSpacing(16);
    guest_ = wideButton(guestBlock_, false);
    guestColumn->addWidget(guest_);
    guestExplanation_ = spacedLabel(guestBlock_, 13, grey, 1.5);
    guestExplanation_->setContentsMargins(0, 8, 0, 0);
    guestColumn->addWidget(guestExplanation_);
    column->addWidget(guestBlock_);
    connect(guest_, &QPushButton::clicked, this, &AccountLinkScreen::continueAsGuest);

    back_ = new QPushButton(columnWidget);
    back_->setCursor(Qt::PointingHandCursor);
    back_->setFlat(true);
    back_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 10px 18px;"
                       " font-size: 14px; }"
                       "QPushButton:hover { background: %2; border-radius: 10px; }")
            .arg(css(navy), css(QColor(0xFFEEF2F8))) +
        disabledButtonRule(u"QPushButton", ButtonLook::text));
    column->addSpacing(8);
    column->addWidget(back_, 0, Qt::AlignHCenter);
    connect(back_, &QPushButton::clicked, this, [this] {
        if (options_.onBack) {
            options_.onBack();
        }
    });
    column->addStretch(1);

    connect(&access_, &Notifier::changed, this, &AccountLinkScreen::rebuild);
    connect(&cloud_.activeProvider, &Notifier::changed, this, &AccountLinkScreen::rebuild);
    connect(&cloud_.lastError, &Notifier::changed, this, &AccountLinkScreen::rebuild);
    watchUiLanguage(this, [this] { rebuild(); });
    rebuild();
}

QPushButton* AccountLinkScreen::providerButton(const QString& providerId) const {
    if (providerId == googleProviderId) {
        return google_;
    }
    return providerId == microsoftProviderId ? microsoft_ : nullptr;
}

void AccountLinkScreen::rebuild() {
    if (cloud_.activeCloudClient() && options_.onLinked && !linkedReported_) {
        linkedReported_ = true;
        // After the current frame, and only while the screen is still shown.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isVisible() && options_.onLinked) {
                    options_.onLinked();
                }
            },
            Qt::QueuedConnection);
    }
    view_ = accountLinkView(access_, cloud_, options_, busy_);
    setLayoutDirection(uiTextDirection());
    title_->setText(translate(u"ربط حسابك"));
    // Shown as written: the home screen's subtitle is already translated.
    subtitle_->setFullText(view_.subtitle);
    const auto apply = [](QPushButton* button, const AccountLinkView::Button& b) {
        button->setText(buttonText(b.label));
        button->setEnabled(b.enabled);
    };
    apply(google_, view_.google);
    apply(microsoft_, view_.microsoft);
    waitingText_->setText(translate(u"بانتظار إكمال تسجيل الدخول في المتصفح..."));
    waiting_->setVisible(view_.waitingShown);
    static_cast<ElidedTextLabel*>(error_)->setFullText(view_.error.value_or(QString()));
    error_->setVisible(view_.error.has_value());
    guestHint_->setText(
        translate(u"إن تعذّر ربط الحساب يمكنك المتابعة كزائر، وتبقى لوحاتك محفوظة على جهازك."));
    guestHint_->setVisible(view_.guestHintShown);
    guestBlock_->setVisible(view_.guestBlockShown);
    apply(guest_, view_.guest);
    guestExplanation_->setFullText(view_.guestExplanation);
    guestExplanation_->setVisible(view_.guestExplanationShown);
    back_->setText(buttonText(translate(u"رجوع")));
    back_->setVisible(view_.backShown);
}

QCoro::Task<> AccountLinkScreen::signInFromAccountScreen(QString providerId) {
    busy_ = true;
    rebuild();
    QPointer<AccountLinkScreen> self(this);
    CloudService& cloud = cloud_;
    // The rebuild reads the cloud service, which may go before the screen.
    const LifeWatch alive = cloud.lifeWatch();
    co_await cloud.switchCloudProvider(std::move(providerId));
    if (self && alive) {
        self->busy_ = false;
        self->rebuild();
    }
}

void AccountLinkScreen::continueAsGuest() {
    access_.continueAsGuest();
}

}  // namespace velnor
