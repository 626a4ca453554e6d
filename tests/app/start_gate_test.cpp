/*
 * Checks which page the start gate shows: first as a plain function of five state values, then in
 * the real widget. A user moves from loading to consent, to account linking and to home as
 * AccessStore and CloudService change. The widget tests change a store and read the page on the
 * next line without running the event loop, so the gate has to follow its stores synchronously.
 * The guest choice lives outside the stores, for the whole process, and has to be cleared between
 * tests.
 */
#include "app/start_gate.h"
#include "app/start_gate_logic.h"
#include "base/error_sink.h"
#include "cloud/account_link_screen.h"
#include "cloud/cloud_service.h"
#include "library/consent_screen.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "support/fake_cloud_client.h"
#include "support/test_env.h"
#include "ui/circular_progress_indicator.h"

#include "base/translation.h"
#include "render/text_layout.h"
#include "ui/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGlyphRun>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

namespace velnor {
namespace {

// The rules are tried in the order loading, consent, account link, home. For {true, true, 6,
// false, true} both stores are ready, but 6 is below the required 7, so consent wins before the
// active provider is looked at.
TEST(StartGate, DecidesThePageByTheFirstRuleThatApplies) {
    struct Case {
        const char* name;
        // The values stand, in order, for access loaded, cloud ready, accepted terms version,
        // guest chosen and provider active.
        StartGateState state;
        StartGatePage page;
    };
    const Case cases[] = {
        {"access not loaded", {false, true, 7, false, true}, StartGatePage::loading},
        {"cloud not ready", {true, false, 7, false, true}, StartGatePage::loading},
        {"first run", {true, true, 0, false, false}, StartGatePage::consent},
        {"older terms, even when linked", {true, true, 6, false, true}, StartGatePage::consent},
        {"older terms, even as guest", {true, true, 6, true, false}, StartGatePage::consent},
        {"accepted, no provider, no guest choice",
         {true, true, 7, false, false},
         StartGatePage::accountLink},
        {"guest chosen this run", {true, true, 7, true, false}, StartGatePage::home},
        {"provider active", {true, true, 7, false, true}, StartGatePage::home},
        {"newer terms accepted", {true, true, 8, false, true}, StartGatePage::home},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(startGateBuilder(c.state), c.page);
    }
    // Version 6 needs the screen even with both flags true. At version 7 a single true flag is
    // enough to pass it, and with both false it is needed again.
    EXPECT_TRUE(needsAccountLink(6, true, true));
    EXPECT_FALSE(needsAccountLink(7, true, false));
    EXPECT_TRUE(needsAccountLink(7, false, false));
}

}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

using FakeClient = test::FakeCloudClient;

class StartGateWidgetTest : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so LOCALAPPDATA already names the temporary folder
    // when a directory cached by an earlier test is dropped.
    void SetUp() override { resetAppDataDirCache(); }
    void TearDown() override {
        resetAppDataDirCache();
        // A guest choice left over from one test would take the next test's gate past the
        // account-link page.
        setGuestChosenThisRun(false);
    }
    // Declaration order matters: localAppData_ takes the path of data_, and cloud_ takes secrets_.
    // A gate made inside a test is destroyed before these stores.
    QTemporaryDir data_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    SecureStorage secrets_{test::testSecureStorageService()};
    CloudService cloud_{secrets_};
    AccessStore access_;
};

TEST_F(StartGateWidgetTest, MovesOnByItselfAsTheStoresReport) {
    StartGate gate(access_, cloud_);
    gate.show();
    EXPECT_EQ(gate.currentPage(), StartGatePage::loading);
    EXPECT_NE(gate.currentPageWidget()->findChild<CircularProgressIndicator*>(), nullptr);

    access_.loadAccessState(0);
    EXPECT_EQ(gate.currentPage(), StartGatePage::loading);  // the cloud is not ready yet
    // Both stores are ready now, and nothing has been accepted yet, so the version is below 7 and
    // consent comes next.
    cloud_.ready.setValue(true);
    EXPECT_EQ(gate.currentPage(), StartGatePage::consent);

    access_.acceptPolicy();
    EXPECT_EQ(gate.currentPage(), StartGatePage::accountLink);

    // The client goes in before the provider is named, because a provider without a client does
    // not count as linked when the gate decides.
    cloud_.clients.insert(QStringLiteral("google"), std::make_shared<FakeClient>());
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    EXPECT_EQ(gate.currentPage(), StartGatePage::home);
    cloud_.activeProvider.setValue(std::nullopt);  // signed out, no guest choice
    EXPECT_EQ(gate.currentPage(), StartGatePage::accountLink);

    access_.continueAsGuest();
    EXPECT_EQ(gate.currentPage(), StartGatePage::home);
    // Signing in and out again ends at home this time, where the same step led to the account-link
    // page before the guest choice.
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    cloud_.activeProvider.setValue(std::nullopt);
    EXPECT_EQ(gate.currentPage(), StartGatePage::home);  // the guest choice holds for the run
}

TEST_F(StartGateWidgetTest, TheConsentPageAndTheAccountLinkScreenLetTheUserMoveOn) {
    access_.loadAccessState(2);
    cloud_.ready.setValue(true);
    StartGate gate(access_, cloud_);
    gate.show();
    ASSERT_EQ(gate.currentPage(), StartGatePage::consent);
    auto* consent = qobject_cast<ConsentScreen*>(gate.currentPageWidget());
    ASSERT_NE(consent, nullptr);
    // With the box unchecked the click must change nothing, so the version stays 0 and the consent
    // page remains for the second try.
    consent->agreeButton()->click();
    EXPECT_EQ(access_.acceptedVersion(), 0) << "not before the box is checked";
    consent->agreeBox()->click();
    consent->agreeButton()->click();
    EXPECT_EQ(access_.acceptedVersion(), 7);
    ASSERT_EQ(gate.currentPage(), StartGatePage::accountLink);
    // The page has changed, so the widget is asked for again; the consent pointer is not used from
    // here on.
    auto* link = qobject_cast<AccountLinkScreen*>(gate.currentPageWidget());
    ASSERT_NE(link, nullptr);
    QPushButton* guest = link->guestButton();
    // Two boards were loaded as used at the top of the test, so the label offers 5 - 2 = 3 of 5.
    EXPECT_EQ(guest->text(), QStringLiteral("المتابعة كزائر (تبقّى 3 من 5 لوحات)"));
    EXPECT_FALSE(link->backButton()->isVisible()) << "the gate's screen has no way back";
    guest->click();
    EXPECT_TRUE(guestChosenThisRun());
    EXPECT_EQ(gate.currentPage(), StartGatePage::home);
}

// The typeface each Arabic text of `screen` is drawn in, by the text: the face of the glyphs
// its font gives the text's first Arabic letter.
std::map<QString, QString> arabicTypefaces(QWidget& screen) {
    std::map<QString, QString> faces;
    const auto add = [&faces](QWidget* widget, const QString& text) {
        // Hidden widgets are left out, and so is text whose first strongly directed character is
        // not right-to-left.
        if (!widget->isVisible() || !text.isRightToLeft()) {
            return;
        }
        // Polishing applies the style's font to the widget; without it, font() could still give
        // the font from before the theme.
        widget->ensurePolished();
        QTextLayout layout(text, widget->font());
        // A QTextLayout has glyph runs only after a line has been laid out between beginLayout()
        // and endLayout().
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Digits, spaces and punctuation may be drawn from another font, so they are passed over:
        // in "5 لوحات" the first Arabic letter is at index 2, and the glyph run is taken for that
        // one character.
        const auto arabic = std::find_if(text.cbegin(), text.cend(), [](QChar c) {
            return c.script() == QChar::Script_Arabic && c.isLetter();
        });
        if (arabic == text.cend()) {
            return;
        }
        for (const QGlyphRun& run : layout.glyphRuns(int(arabic - text.cbegin()), 1)) {
            // The text is the key, so widgets with the same text share one entry and the last one
            // visited sets it.
            faces[text] = run.rawFont().familyName();
        }
    };
    for (QLabel* label : screen.findChildren<QLabel*>()) {
        add(label, label->text());
    }
    for (QAbstractButton* button : screen.findChildren<QAbstractButton*>()) {
        add(button, button->text());
    }
    return faces;
}

TEST_F(StartGateWidgetTest, TheConsentAndAccountLinkScreensSpeakInOneTypeface) {
    // Font and palette belong to the application, not to the gate, so they are kept here and put
    // back at the end for the tests that follow.
    const QFont font = QApplication::font();
    const QPalette palette = QApplication::palette();
    // As the program starts: its bundled faces first, then its look.
    installBuiltInFonts();
    installAppTheme();
    access_.loadAccessState(2);
    cloud_.ready.setValue(true);
    StartGate gate(access_, cloud_);
    gate.resize(1280, 800);
    gate.show();
    ASSERT_EQ(gate.currentPage(), StartGatePage::consent);
    const std::map<QString, QString> consent = arabicTypefaces(*gate.currentPageWidget());
    access_.acceptPolicy();
    ASSERT_EQ(gate.currentPage(), StartGatePage::accountLink);
    const std::map<QString, QString> link = arabicTypefaces(*gate.currentPageWidget());
    // An empty map would let the loop below pass without comparing anything, and begin() of an
    // empty map must not be read.
    ASSERT_FALSE(consent.empty());
    ASSERT_FALSE(link.empty());
    // The first consent text sets the expected face, so the test demands one shared family without
    // naming it.
    const QString face = consent.begin()->second;
    for (const auto* screen : {&consent, &link}) {
        for (const auto& [text, family] : *screen) {
            EXPECT_EQ(family, face) << text.toStdString();
        }
    }
    QApplication::setFont(font);
    QApplication::setPalette(palette);
}
}  // namespace
}  // namespace velnor

namespace velnor {
namespace {

TEST_F(StartGateWidgetTest, BuildsTheHomeScreenOnceAndKeepsItWhileAnotherPageShows) {
    access_.loadAccessState(0);
    access_.acceptPolicy();
    cloud_.ready.setValue(true);
    StartGate gate(access_, cloud_);
    int builds = 0;
    gate.setHomeScreen([&builds] {
        ++builds;
        return new QWidget;
    });
    EXPECT_EQ(builds, 0) << "not before the gate decides on it";
    EXPECT_EQ(gate.currentPage(), StartGatePage::accountLink);
    access_.continueAsGuest();
    ASSERT_EQ(builds, 1);
    // A QPointer turns null when its widget is deleted, which lets the later check tell a kept
    // home screen from a destroyed one.
    QPointer<QWidget> home = gate.currentPageWidget();
    EXPECT_EQ(home, gate.homeScreen());

    // With the guest choice cleared, signing in and out ends on the account-link page; otherwise
    // the gate would stay at home.
    setGuestChosenThisRun(false);
    cloud_.clients.insert(QStringLiteral("google"), std::make_shared<FakeClient>());
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    cloud_.activeProvider.setValue(std::nullopt);
    EXPECT_EQ(gate.currentPage(), StartGatePage::accountLink);
    // Deletions asked for with deleteLater() wait for the event loop. Sending them now makes sure
    // that a home screen queued for deletion would already be gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(home) << "kept while the account-link page shows";
    access_.continueAsGuest();
    EXPECT_EQ(gate.currentPageWidget(), home.data());
    EXPECT_EQ(builds, 1);
}

TEST_F(StartGateWidgetTest, APageThatCannotBeBuiltShowsTheErrorPanel) {
    std::vector<CapturedError> reports;
    const ErrorSink previous =
        setErrorSink([&reports](const CapturedError& e) { reports.push_back(e); });
    // This builder throws for whatever page it is asked for, the first one included, so the
    // constructor itself has to catch the error and show the panel. The home screen comes from its
    // own factory below.
    StartGate gate(access_, cloud_,
                   [](StartGatePage) -> QWidget* { throw std::runtime_error("no page"); });
    EXPECT_EQ(gate.currentPageWidget()->objectName(), QStringLiteral("errorPanel"));

    // A home screen that fails once is tried again on the next visit, not kept as the panel.
    access_.loadAccessState(0);
    access_.acceptPolicy();
    cloud_.ready.setValue(true);
    int builds = 0;
    gate.setHomeScreen([&builds]() -> QWidget* {
        if (++builds == 1) {
            throw std::runtime_error("no home");
        }
        return new QWidget;
    });
    access_.continueAsGuest();
    EXPECT_EQ(gate.currentPageWidget()->objectName(), QStringLiteral("errorPanel"));
    // A failed build leaves no home screen behind, which is what makes the next visit call the
    // factory again.
    EXPECT_EQ(gate.homeScreen(), nullptr);
    // Away to the account-link page and back.
    setGuestChosenThisRun(false);
    cloud_.activeProvider.setValue(QStringLiteral("google"));  // no client yet
    EXPECT_EQ(gate.currentPage(), StartGatePage::accountLink);
    cloud_.clients.insert(QStringLiteral("google"), std::make_shared<FakeClient>());
    // Going through nullopt makes naming the same provider a change again, and by now its client
    // exists, so the gate goes home and builds is 2.
    cloud_.activeProvider.setValue(std::nullopt);
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(gate.currentPageWidget(), gate.homeScreen());
    // The sink refers to the local reports, so the previous one is put back before that vector
    // goes away.
    setErrorSink(previous);

    QStringList messages;
    for (const CapturedError& e : reports) {
        EXPECT_EQ(e.kind, QStringLiteral("qt"));
        messages << e.message;
    }
    EXPECT_TRUE(messages.contains(QStringLiteral("no page")));
    EXPECT_TRUE(messages.contains(QStringLiteral("no home")));
}

}  // namespace
}  // namespace velnor
