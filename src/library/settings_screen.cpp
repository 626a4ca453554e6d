/*
 * Builds the settings sheet from the current state of the cloud service, the open board's session
 * and the UI language, and runs the sign-out question. A click calls the cloud service, the
 * language store or a hook and leaves the widgets as they are; when a watched source then signals
 * a change, buildSettingsScreen replaces the scroll area's content. Signing out goes through
 * hasUnfinishedWork, the same test that picks the status text, and may wait for a save and an
 * upload first. The helpers at the top make the icons, rows and question dialog used by the build
 * and the sign-out.
 */
#include "library/settings_screen.h"

#include "base/detach.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/elided_text_label.h"
#include "editor/board_controller.h"
#include "library/policy_documents.h"
#include "render/icon_font.h"
#include "store/board_session.h"
#include "store/language_settings.h"
#include "ui/app_theme.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/remove_later.h"
#include "ui/segmented_control.h"
#include "ui/text_input_dialog.h"
#include "ui/toggle_switch.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace velnor {

namespace {

// Code points in Unicode's Private Use Area, U+E000 to U+F8FF. They have no meaning outside the
// icon font, so they go through glyphIcon and not into ordinary text.
constexpr char16_t kIconCloudDone = 0xE2BF;
constexpr char16_t kIconCloudOff = 0xE2C1;
constexpr char16_t kIconLogin = 0xEA77;
constexpr char16_t kIconLogout = 0xE9BA;
constexpr char16_t kIconFeedback = 0xE87F;
constexpr char16_t kIconPrivacy = 0xE32A;  // security
constexpr char16_t kIconTerms = 0xE873;    // description

// The pixmap is painted once in the given colour, so another colour needs a new label. The fixed
// size matches the pixmap and keeps a layout from stretching the icon's cell.
QLabel* glyphLabel(char16_t glyph, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(glyphIcon(glyph, colour, 24).pixmap(24, 24));
    label->setFixedSize(24, 24);
    return label;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    // The packed colour becomes text for the style sheet: name() gives #rrggbb without alpha, so
    // the line is drawn opaque.
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(QColor::fromRgba(chrome::divider).name()));
    return line;
}

// A full-width row of an icon and a text that acts as one button; its accessible name is
// the text.
QPushButton* linkRow(const QString& id, char16_t glyph, const QString& text, QWidget* parent) {
    auto* row = new QPushButton(parent);
    row->setObjectName(id);
    // The button's own text stays empty because a child label shows it; without this name a screen
    // reader would meet a button with no text.
    row->setAccessibleName(text);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(48);
    // Qt reads eight hex digits as #AARRGGBB: the hover colour is 14213D with alpha 0F, which is
    // 15 of 255, a tint of about 6%.
    row->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 8px; }"
                       "QPushButton:hover { background: #0F14213D; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(16);
    QLabel* icon = glyphLabel(glyph, QColor::fromRgba(chrome::navy), row);
    QLabel* label = plainTextLabel(text, 14, false, row);
    label->setWordWrap(false);
    // The icon and the label lie on top of the button. Letting mouse events pass through them
    // makes the whole row hover and click as one surface.
    for (QWidget* part : {static_cast<QWidget*>(icon), static_cast<QWidget*>(label)}) {
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    layout->addWidget(icon);
    layout->addWidget(label, 1);
    return row;
}

QPushButton* outlinedButton(QWidget* parent) {
    return dialogOutlinedButton(parent);
}

// The content of the sign-out question. "now" and "wait" close it with their LeaveAnswer as an
// int; cancel closes it without a value, which the caller sees the same way as a tap outside.
// Texts and direction are set once, in the constructor, so a language change does not reach a
// question that is already open.
class LeaveDialog : public QWidget {
public:
    LeaveDialog() {
        setLayoutDirection(uiTextDirection());
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(16);
        QLabel* title = dialogHeading(this);
        title->setText(translate(u"لم يكتمل الحفظ بعد"));
        title->setObjectName(QStringLiteral("title"));
        column->addWidget(title);
        QLabel* text = plainTextLabel(
            translate(u"ما زال هناك محتوى لم يكتمل رفعه إلى حسابك. إن خرجت الآن فسيبقى "
                      u"محفوظاً على هذا الجهاز، ولن يُرفع إلا بعد تسجيل الدخول من جديد. "
                      u"ويمكنك الانتظار قليلاً حتى يكتمل الرفع."),
            14, false, this);
        text->setObjectName(QStringLiteral("text"));
        column->addWidget(text);
        auto* actions = new QHBoxLayout;
        actions->setSpacing(8);
        actions->addStretch(1);
        QPushButton* cancel = dialogTextButton(this);
        cancel->setObjectName(QStringLiteral("cancel"));
        cancel->setText(buttonText(translate(u"إلغاء")));
        QPushButton* now = dialogTextButton(this);
        now->setObjectName(QStringLiteral("now"));
        now->setText(buttonText(translate(u"الخروج الآن")));
        QPushButton* wait = dialogFilledButton(currentTheme().primary, std::nullopt, this);
        wait->setObjectName(QStringLiteral("wait"));
        wait->setText(buttonText(translate(u"انتظار اكتمال الرفع")));
        wait->setDefault(true);
        actions->addWidget(cancel);
        actions->addWidget(now);
        actions->addWidget(wait);
        column->addLayout(actions);
        connect(cancel, &QPushButton::clicked, this, [this] { closeModal(this); });
        connect(now, &QPushButton::clicked, this,
                [this] { closeModal(this, int(LeaveAnswer::now)); });
        connect(wait, &QPushButton::clicked, this,
                [this] { closeModal(this, int(LeaveAnswer::wait)); });
    }
};

}  // namespace

// The flags cover successive stages and one is enough: a board that is neither dirty nor saving
// still counts as unfinished while its sync is pending or running.
bool hasUnfinishedWork(const BoardSession& session) {
    return session.dirty() || session.saving() || session.syncPending() || session.syncRunning();
}

// Board work outranks the cloud status: with status synced and a dirty board the text is still the
// saving one. A null session skips that test, and the status alone decides.
QString syncStatusText(const BoardSession* session, SyncStatus status) {
    if (session && hasUnfinishedWork(*session)) {
        return translate(u"جارٍ الحفظ والرفع...");
    }
    switch (status) {
        case SyncStatus::idle:
            return translate(u"متصل");
        case SyncStatus::syncing:
            return translate(u"جارٍ المزامنة");
        case SyncStatus::synced:
            return translate(u"تمت المزامنة");
        case SyncStatus::offline:
            return translate(u"لا يوجد اتصال، والمحتوى محفوظ على الجهاز");
        case SyncStatus::error:
            return translate(u"تعذرت المزامنة");
    }
    // Reached by a status without a case above. Leaving out a default lets compilers warn when an
    // enumerator is added and not handled here.
    return {};
}

QCoro::Task<std::optional<LeaveAnswer>> confirmLeaveWhileUploading(QWidget* context) {
    // The answer travels as an int, so LeaveAnswer::now arrives as 0. The test below asks whether
    // a value is present, not whether it is nonzero; otherwise "now" would be taken for a cancel.
    const std::optional<int> answer =
        co_await showModalDialog<int>(context, new LeaveDialog, OutsideTap::closes);
    if (!answer) {
        co_return std::nullopt;
    }
    co_return LeaveAnswer(*answer);
}

// `session` and `ask` are taken by value and live in the coroutine frame, so they survive the
// awaits even if the settings screen is closed meanwhile. `cloud` is a reference and must outlive
// the task. `context` is used just for the question, before the first suspension.
QCoro::Task<> confirmSignOutWithPendingUploads(
    QWidget* context, std::shared_ptr<BoardSession> session, CloudService& cloud,
    std::function<QCoro::Task<std::optional<LeaveAnswer>>(QWidget*)> ask) {
    // Checked once, before asking. Without a session, or with a finished board, the whole block is
    // skipped and the sign-out follows at once.
    if (session && hasUnfinishedWork(*session)) {
        const std::optional<LeaveAnswer> answer =
            ask ? co_await ask(context) : co_await confirmLeaveWhileUploading(context);
        if (!answer) {
            co_return;
        }
        // "now" has no branch of its own: it falls through to the sign-out below without waiting.
        if (*answer == LeaveAnswer::wait) {
            // Neither reports a failure that should keep the account: what did not reach
            // it stays on the device and goes up after the next sign-in.
            try {
                // The save comes first so that the sync has the latest content to upload. If the
                // save throws, the sync is skipped and the sign-out still follows.
                co_await session->autosaveLoop();
                // Also waits for an upload that was already running with nothing pending.
                co_await session->autoSyncBoard();
            } catch (...) {
            }
        }
    }
    co_await cloud.signOutCloud();
}

// Keeps the cloud service by reference, so it must outlive the screen. The other arguments are
// moved into members, which is why the body reads the members and not the parameters. The scroll
// area has to exist before watchUiLanguage, since that call already runs a build.
SettingsScreen::SettingsScreen(CloudSyncService& sync, std::shared_ptr<BoardController> controller,
                               std::shared_ptr<BoardSession> session, SettingsScreenHooks hooks,
                               QWidget* parent)
    : QWidget(parent),
      cloud_(sync.cloud()),
      controller_(std::move(controller)),
      session_(std::move(session)),
      hooks_(std::move(hooks)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll_);

    // The session and the report switch are optional, and watch ignores a null notifier. The
    // controller serves purely as a signal source here: the build reads nothing from it.
    watch(&cloud_.status);
    watch(&cloud_.activeProvider);
    watch(&cloud_.lastError);
    watch(controller_.get());
    watch(session_ ? &session_->workFlags : nullptr);
    watch(hooks_.errorReportsEnabled);
    // Builds the first content too.
    watchUiLanguage(this, [this] { buildSettingsScreen(); });
}

// The rebuild runs within the signal, so two sources changing one after the other build twice.
// With `this` as receiver the connection ends when the screen is destroyed.
void SettingsScreen::watch(Notifier* notifier) {
    if (notifier) {
        connect(notifier, &Notifier::changed, this, &SettingsScreen::buildSettingsScreen);
    }
}

QSize SettingsScreen::sizeHint() const {
    // A tall sheet: as much of the window as its content needs, at most nine tenths.
    const QWidget* area = ModalOverlay::of(this);
    // In an area 1000 pixels high the room is 900 - 32 = 868: content that wants 600 gets 600,
    // content that wants 1200 gets 868 and scrolls. Without an overlay the window's height is
    // used.
    const int room = int((area ? area->height() : window()->height()) * 0.9) - 32;
    const int wanted = content_ ? content_->sizeHint().height() : 0;
    // The room turns negative in a very low area: a height of 30 gives 27 - 32 = -5. The lower
    // bound of 0 keeps the hint valid.
    return {QWidget::sizeHint().width(), std::max(0, std::min(wanted, room))};
}

// What is needed is copied or moved into the call up front, because the screen may be deleted
// while the question or the upload is awaited. After the co_await the coroutine does not touch
// `this`.
QCoro::Task<> SettingsScreen::signOut() {
    CloudService& cloud = cloud_;
    std::shared_ptr<BoardSession> session = session_;
    auto ask = hooks_.askLeave;
    co_await confirmSignOutWithPendingUploads(this, std::move(session), cloud, std::move(ask));
}

// Rebuilds from top to bottom instead of updating single widgets, so the rows agree on one state.
// The old content is taken out, a new widget is filled, and then it is handed to the scroll area.
// On the first build takeWidget returns null.
void SettingsScreen::buildSettingsScreen() {
    ++builds_;
    setLayoutDirection(uiTextDirection());
    // The old content may hold the button whose click led here: it goes from the event loop.
    removeWidgetLater(scroll_->takeWidget());
    // Has no parent until setWidget takes ownership below. The rows are its children and go with
    // it at the next rebuild, which also ends their signal connections although `this` is the
    // receiver.
    auto* content = new QWidget;
    content->setLayoutDirection(uiTextDirection());
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);

    QLabel* title = plainTextLabel(translate(u"الإعدادات"), 18, true, content);
    title->setObjectName(QStringLiteral("title"));
    column->addWidget(title);
    QLabel* cloudHeading = plainTextLabel(translate(u"الحساب السحابي"), 14, true, content);
    cloudHeading->setObjectName(QStringLiteral("cloudHeading"));
    column->addWidget(cloudHeading);

    // The account line.
    CloudClient* active = cloud_.activeCloudClient();
    auto* account = new QHBoxLayout;
    account->setSpacing(16);
    // `active` is null when signed out. It decides the icon and the name here and, further down,
    // between the sign-in buttons and the sign-out button.
    QLabel* cloudIcon = glyphLabel(active ? kIconCloudDone : kIconCloudOff,
                                   QColor::fromRgba(chrome::navy), content);
    cloudIcon->setObjectName(active ? QStringLiteral("cloudDone") : QStringLiteral("cloudOff"));
    account->addWidget(cloudIcon, 0, Qt::AlignTop);
    auto* accountText = new QVBoxLayout;
    accountText->setSpacing(2);
    QLabel* accountName = plainTextLabel(
        active ? active->displayName() : translate(u"غير متصل بأي حساب"), 14, false, content);
    accountName->setObjectName(QStringLiteral("accountName"));
    // A provider's Latin name would stand at the left of an Arabic screen, away from its icon.
    accountName->setAlignment(
        Qt::AlignAbsolute | Qt::AlignVCenter |
        (uiTextDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
    accountText->addWidget(accountName);
    // Signed out there is no cloud state to tell, only a save of the board still running.
    if (active || (session_ && hasUnfinishedWork(*session_))) {
        // The session may be null while a provider is active; the text then comes from the cloud
        // status alone.
        QLabel* status = plainTextLabel(syncStatusText(session_.get(), cloud_.status.value()), 12,
                                        false, content);
        status->setObjectName(QStringLiteral("syncStatus"));
        status->setStyleSheet(
            QStringLiteral("color: %1;").arg(QColor::fromRgba(chrome::slate).name()));
        accountText->addWidget(status);
    }
    account->addLayout(accountText, 1);
    column->addLayout(account);

    // Shown whether signed in or signed out. The reference points into the notifier's own value,
    // so it is read at once and not kept.
    if (const std::optional<QString>& error = cloud_.lastError.value()) {
        auto* errorLabel = new ElidedTextLabel(3, content);
        errorLabel->setObjectName(QStringLiteral("lastError"));
        QFont small = errorLabel->font();
        small.setPixelSize(12);
        errorLabel->setFont(small);
        errorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kDanger.name()));
        errorLabel->setFullText(*error);
        column->addWidget(errorLabel);
    }

    if (!active) {
        // One button per provider client, in the service's order ("google", "microsoft").
        for (auto it = cloud_.clients.cbegin(); it != cloud_.clients.cend(); ++it) {
            // A copy, because the click handler runs after the loop and its iterator are gone. For
            // the key "google" the object name becomes "signIn-google".
            const QString id = it.key();
            QPushButton* signIn = dialogFilledButton(currentTheme().primary, std::nullopt, content);
            signIn->setObjectName(QStringLiteral("signIn-") + id);
            signIn->setIcon(glyphIcon(kIconLogin, currentTheme().onPrimary, 18));
            signIn->setText(
                buttonText(trArgs(u"تسجيل الدخول عبر {0}", {it.value()->displayName()})));
            signIn->setCursor(Qt::PointingHandCursor);
            // Capturing this local reference by reference binds the service itself, so the handler
            // stays valid after the loop body ends.
            CloudService& cloud = cloud_;
            connect(signIn, &QPushButton::clicked, this,
                    [&cloud, id] { detach(cloud.switchCloudProvider(id)); });
            // As wide as its text: a stretched styled button in RTL parts icon from text.
            column->addWidget(signIn, 0, Qt::AlignLeading);
        }
    } else {
        QPushButton* signOutButton = outlinedButton(content);
        signOutButton->setObjectName(QStringLiteral("signOut"));
        signOutButton->setIcon(glyphIcon(kIconLogout, currentTheme().primary, 18));
        signOutButton->setText(buttonText(trArgs(u"تسجيل الخروج من {0}", {active->displayName()})));
        signOutButton->setCursor(Qt::PointingHandCursor);
        // A click handler cannot await, so the task is detached. A rebuild may replace the button
        // while the question is open; signOut works with the screen, not with the button.
        connect(signOutButton, &QPushButton::clicked, this, [this] { detach(signOut()); });
        column->addWidget(signOutButton, 0, Qt::AlignLeading);
    }

    column->addWidget(divider(content));

    QLabel* languageHeading = plainTextLabel(translate(u"اللغة"), 14, true, content);
    languageHeading->setObjectName(QStringLiteral("languageHeading"));
    column->addWidget(languageHeading);
    // Each language is named in its own script.
    auto* language = new SegmentedControl(
        {QStringLiteral("العربية"), QStringLiteral("English")},
        glyphIcon(kIconCheck, content->palette().color(QPalette::ButtonText), 18), content);
    language->setObjectName(QStringLiteral("language"));
    // The index follows the label order above, 0 for Arabic and 1 for English, and the handler
    // maps it back the same way. It is set before connecting, so showing the current language does
    // not run the handler.
    language->setCurrent(isArabicUi() ? 0 : 1);
    connect(language, &SegmentedControl::chosen, this, [](int index) {
        const QString code = index == 0 ? QStringLiteral("ar") : QStringLiteral("en");
        // Choosing the language already in use writes nothing.
        if (code != uiLanguage().value()) {
            saveLanguage(code);
        }
    });
    column->addWidget(language, 0, Qt::AlignLeading);

    if (hooks_.errorReportsEnabled && hooks_.setErrorReportsEnabled) {
        auto* reports = new QHBoxLayout;
        auto* reportText = new QVBoxLayout;
        reportText->setSpacing(2);
        QLabel* reportTitle =
            plainTextLabel(translate(u"إرسال تقارير الأخطاء"), 14, false, content);
        QLabel* reportLine =
            plainTextLabel(translate(u"يُطلب إذنك قبل إرسال أي تقرير عن مشكلة"), 12, false, content);
        reportLine->setStyleSheet(
            QStringLiteral("color: %1;").arg(QColor::fromRgba(chrome::slate).name()));
        reportText->addWidget(reportTitle);
        reportText->addWidget(reportLine);
        // The switch leads its texts, as a check box its label: at the row's far end it would
        // stand hundreds of pixels from what it switches on a wide window.
        reports->setSpacing(12);
        auto* reportSwitch = new ToggleSwitch(content);
        reportSwitch->setObjectName(QStringLiteral("errorReports"));
        reportSwitch->setAccessibleName(reportTitle->text());
        // Set before `toggled` is connected. A change of this very value also causes a rebuild,
        // and setting the switch after connecting could send the value back through the setter.
        reportSwitch->setChecked(hooks_.errorReportsEnabled->value());
        auto set = hooks_.setErrorReportsEnabled;
        connect(reportSwitch, &ToggleSwitch::toggled, this, [set](bool on) { set(on); });
        reports->addWidget(reportSwitch, 0, Qt::AlignVCenter);
        reports->addLayout(reportText, 1);
        column->addLayout(reports);
    }

    column->addWidget(divider(content));

    if (hooks_.openFeedbackSheet) {
        QPushButton* feedback = linkRow(QStringLiteral("feedback"), kIconFeedback,
                                        translate(u"اقتراحات وملاحظات"), content);
        auto open = hooks_.openFeedbackSheet;
        // The screen is the context, not the row, since a rebuild may replace the row while the
        // sheet is open. The two policy rows below do the same.
        connect(feedback, &QPushButton::clicked, this, [this, open] { open(this); });
        column->addWidget(feedback);
    }
    QPushButton* privacy =
        linkRow(QStringLiteral("privacy"), kIconPrivacy, translate(u"سياسة الخصوصية"), content);
    connect(privacy, &QPushButton::clicked, this,
            [this] { detach(showPolicySheet(this, privacyPolicyDocument())); });
    column->addWidget(privacy);
    QPushButton* terms =
        linkRow(QStringLiteral("terms"), kIconTerms, translate(u"شروط الاستخدام"), content);
    connect(terms, &QPushButton::clicked, this,
            [this] { detach(showPolicySheet(this, termsOfUseDocument())); });
    column->addWidget(terms);
    // Takes the spare height, so the rows stay together at the top when the content is shorter
    // than the viewport.
    column->addStretch(1);

    // The content is handed over complete: QScrollArea needs the layout in place before setWidget,
    // and becomes the owner here.
    scroll_->setWidget(content);
    content_ = content;
    // sizeHint reads content_, so the pointer is set before this makes the parent layout ask for
    // the size again.
    updateGeometry();
}

}  // namespace velnor
