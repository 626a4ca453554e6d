/*
 * Shows one start page at a time in a stacked layout and swaps it when the state behind it
 * changes. Three notifiers lead to decide(), which gathers the state, asks startGateBuilder() for
 * the page and builds a widget when the decision is new. The home screen comes from a function
 * that may be given later and is kept once built; other pages are deleted when they are replaced.
 */
#include "app/start_gate.h"

#include "base/timer.h"
#include "base/translation.h"
#include "cloud/account_link_screen.h"
#include "cloud/cloud_service.h"
#include "library/consent_screen.h"
#include "store/access_store.h"
#include "ui/app_logo.h"
#include "ui/circular_progress_indicator.h"
#include "ui/error_panel.h"
#include "ui/language_scope.h"
#include "ui/text_input_dialog.h"
#include "ui/theme.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace velnor {

namespace {

// A plain page with a title and, where the screen lets the user move on, its action.
// Stands in for the home screen where none is given.
QWidget* plainPage(const char16_t* title, std::function<QString()> actionText = {},
                   std::function<void()> onAction = {}) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(20);
    layout->addStretch();
    layout->addWidget(new AppLogo(84, QString::fromUtf16(AppLogo::defaultResource), page), 0,
                      Qt::AlignHCenter);
    auto* heading = new QLabel(page);
    heading->setTextFormat(Qt::PlainText);
    heading->setAlignment(Qt::AlignCenter);
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 1.6);
    heading->setFont(font);
    layout->addWidget(heading);
    QPushButton* button = nullptr;
    if (actionText) {
        button = new QPushButton(page);
        // A filled button in the theme's primary colour, as the main action of a page.
        const ThemeColors& theme = appTheme();
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                           " border-radius: 20px; padding: 10px 24px; }"
                           "QPushButton:hover { background: %3; }")
                .arg(theme.primary.name(), theme.onPrimary.name(),
                     theme.primary.lighter(115).name()) +
            disabledButtonRule(u"QPushButton", ButtonLook::filled));
        button->setCursor(Qt::PointingHandCursor);
        layout->addWidget(button, 0, Qt::AlignHCenter);
        QObject::connect(button, &QPushButton::clicked, page, std::move(onAction));
    }
    layout->addStretch();
    // Both texts are set only in this callback, from the untranslated source, so a language change
    // can translate them anew. The title is captured as a bare pointer and must outlive the page,
    // as a string literal does.
    watchUiLanguage(page, [heading, button, title, actionText] {
        heading->setText(translate(title));
        if (button) {
            button->setText(buttonText(actionText()));
        }
    });
    return page;
}

QWidget* loadingPage() {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new CircularProgressIndicator(page, qtTimerSource()), 0, Qt::AlignCenter);
    return page;
}

}  // namespace

StartGate::StartGate(AccessStore& access, CloudService& cloud, PageFactory pages, QWidget* parent)
    : QWidget(parent),
      access_(access),
      cloud_(cloud),
      pages_(pages ? std::move(pages) : [this](StartGatePage p) { return builtInPage(p); }),
      layout_(new QStackedLayout(this)) {
    // All three signals lead to the same full decision, so the order in which they arrive does not
    // matter. The direct call afterwards gives the gate a page before the constructor returns.
    connect(&access_, &Notifier::changed, this, &StartGate::decide);
    connect(&cloud_.activeProvider, &Notifier::changed, this, &StartGate::decide);
    connect(&cloud_.ready, &Notifier::changed, this, &StartGate::decide);
    decide();
}

void StartGate::decide() {
    // The guest choice has no signal connected here; it counts from the next notification of the
    // store or the cloud.
    const StartGatePage page = startGateBuilder(
        StartGateState{access_.loaded(), cloud_.ready.value(), access_.acceptedVersion(),
                       guestChosenThisRun(), cloud_.activeCloudClient() != nullptr});
    // An unchanged decision keeps the page, so what the user has entered on it survives repeated
    // notifications. widget_ is a QPointer: if the page was destroyed elsewhere, it reads null and
    // the page is built again.
    if (decided_ && page == page_ && widget_) {
        return;
    }
    decided_ = true;
    page_ = page;
    QWidget* next = nullptr;
    if (page == StartGatePage::home && buildHome_ && home_) {
        next = home_;
    } else if (page == StartGatePage::home && buildHome_) {
        // Tells a real home screen from an error panel, since the returned widget alone does not
        // show which one it is. It stays false when buildHome_ throws or returns null.
        bool built = false;
        next = buildScreenOrErrorPanel([this, &built] {
            QWidget* home = buildHome_();
            built = home != nullptr;
            return home;
        });
        if (built) {
            home_ = next;  // kept; an error panel is not, so a later visit tries again
        }
        layout_->addWidget(next);
    } else {
        next = buildScreenOrErrorPanel([this, page] { return pages_(page); });
        layout_->addWidget(next);
    }
    layout_->setCurrentWidget(next);
    // The next page is already current at this point. The old one is deleted later, not at once,
    // because decide() may be running inside a signal that a widget on that page set off. The home
    // screen is exempt and stays hidden in the layout.
    if (widget_ && widget_ != home_) {
        widget_->deleteLater();
    }
    widget_ = next;
}

void StartGate::setHomeScreen(std::function<QWidget*()> build) {
    buildHome_ = std::move(build);
    if (page_ == StartGatePage::home && decided_ && widget_ != home_) {
        decided_ = false;  // replace the plain page now
        decide();
    }
}

// The default page factory, used when the constructor gets none. The pages are made without a
// parent; adding them to the layout in decide() gives them one.
QWidget* StartGate::builtInPage(StartGatePage page) {
    switch (page) {
        case StartGatePage::loading:
            return loadingPage();
        case StartGatePage::consent:
            return new ConsentScreen(access_);
        case StartGatePage::accountLink: {
            AccountLinkOptions options;
            options.allowGuest = true;
            return new AccountLinkScreen(access_, cloud_, std::move(options));
        }
        case StartGatePage::home:
            return plainPage(u"لوحاتي");
    }
    // Reached only for a value outside the enumeration, since the switch covers all four pages.
    return loadingPage();
}

}  // namespace velnor
