// The account-link screen offscreen, over a real access file in a data folder of the
// test's own and in-memory provider clients.
#include "cloud/account_link_screen.h"
#include "cloud/elided_text_label.h"

#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/store_errors.h"
#include "support/fake_cloud_client.h"
#include "support/run_sync.h"
#include "support/shown_texts.h"
#include "support/test_env.h"
#include "ui/language_scope.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using test::FakeCloudClient;

// Shows the account-link screen over an access store and a cloud service and checks its texts,
// enabled buttons and callbacks as those two change. A test registers fake provider clients and
// sets the number of guest boards used, then calls show(), which returns once the screen is
// exposed. After that it clicks a button or sets a value such as the active provider, last error
// or language, and the open screen has to follow. Some state outlives a test, namely the language,
// the guest choice and the cached data folder, so set-up and tear-down reset it.
class AccountLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The cached folder must be dropped before the load, or the store could read from the
        // folder of an earlier test instead of the one LOCALAPPDATA now names.
        resetAppDataDirCache();
        access_.loadAccessState(0);
        setGuestChosenThisRun(false);
    }
    void TearDown() override {
        // The tests compare Arabic texts unless they switch language themselves, so a test that
        // ends in English must not pass that on.
        uiLanguage().setValue(QStringLiteral("ar"));
        setGuestChosenThisRun(false);
        // The temporary folder is removed with the fixture, so its path must not stay cached.
        resetAppDataDirCache();
    }

    // Registers a fake under its id and hands it back, so a test can hold or fail its calls later.
    // Each test does this before show(). An id with no client is how a provider that cannot be
    // used is set up.
    std::shared_ptr<FakeCloudClient> addClient(const char* id) {
        auto client = std::make_shared<FakeCloudClient>(QString::fromUtf8(id), false);
        cloud_.clients.insert(client->id(), client);
        return client;
    }
    // Can only raise the count: with 5 boards used, asking for 2 does nothing. Tables that use it
    // on the shared store must therefore list their rows in rising order, as 2, 5, 7 below.
    void setGuestBoards(int count) {
        while (access_.guestBoardsUsed() < count) {
            access_.recordGuestBoard();
        }
    }
    // The caller owns the screen. It works on the fixture's store and service, so it must be
    // destroyed before them, which holds for a local in a test body. The events are run once more
    // after exposure so that work queued while showing is done before the first check.
    std::unique_ptr<AccountLinkScreen> show(AccountLinkOptions options) {
        auto screen = std::make_unique<AccountLinkScreen>(access_, cloud_, std::move(options));
        screen->resize(900, 900);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        QApplication::processEvents();
        return screen;
    }
    // Polishing applies any pending style first; without it the palette could still hold the
    // default text colour.
    static QColor textColour(QLabel* label) {
        label->ensurePolished();
        return label->palette().color(label->foregroundRole());
    }

    // The order of these members matters. The folder must exist before the variable can point to
    // it, and the secret storage before the service built on it; destruction runs the other way
    // round.
    QTemporaryDir data_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-link")};
    CloudService cloud_{secrets_};
    AccessStore access_;
};

TEST_F(AccountLinkTest, TheGuestButtonCountsTheBoardsLeftAndAMissingClientIsSoon) {
    struct Case {
        const char* name;
        int guestBoards;
        bool googleClient;
        const char* guestLabel;
        bool explanation;
        const char* googleLabel;
        bool googleEnabled;
    };
    // Five boards are free: 2 used leaves 5 - 2 = 3, and at 5 the label changes to the limited
    // mode. The row with 7 checks that going past the limit shows no negative number.
    const Case cases[] = {
        {"two boards used", 2, true, "المتابعة كزائر (تبقّى 3 من 5 لوحات)", false,
         "المتابعة عبر Google Drive", true},
        {"all five used", 5, true, "المتابعة في وضع الزائر المحدود", true,
         "المتابعة عبر Google Drive", true},
        {"more than five", 7, false, "المتابعة في وضع الزائر المحدود", true,
         "المتابعة عبر Google Drive (قريباً)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service is shared by all rows, so the clients of the previous row have to go.
        // OneDrive is then always registered, which leaves Google as the only provider that
        // varies.
        cloud_.clients.clear();
        addClient("microsoft");
        if (c.googleClient) {
            addClient("google");
        }
        setGuestBoards(c.guestBoards);
        AccountLinkOptions options;
        options.allowGuest = true;
        auto screen = show(options);
        EXPECT_EQ(screen->guestButton()->text(), QString::fromUtf8(c.guestLabel));
        // Using up the free boards does not close the way in; the button stays usable and only its
        // meaning changes.
        EXPECT_TRUE(screen->guestButton()->isEnabled());
        EXPECT_EQ(screen->guestExplanationLabel()->isVisible(), c.explanation);
        QPushButton* google = screen->providerButton(QStringLiteral("google"));
        EXPECT_EQ(google->text(), QString::fromUtf8(c.googleLabel));
        EXPECT_EQ(google->isEnabled(), c.googleEnabled);
        QPushButton* microsoft = screen->providerButton(QStringLiteral("microsoft"));
        EXPECT_EQ(microsoft->text(), QStringLiteral("المتابعة عبر OneDrive"));
        EXPECT_TRUE(microsoft->isEnabled());
        // No onBack was given in the options, so there is nothing for a back button to do.
        EXPECT_FALSE(screen->backButton()->isVisible());
        EXPECT_FALSE(screen->waitingRow()->isVisible());
        EXPECT_EQ(screen->subtitleLabel()->fullText(),
                  QStringLiteral("سجّل الدخول ليُحفظ عملك تلقائياً في حسابك ويكون متاحاً على "
                                 "أجهزتك الأخرى."));
    }
    // A board made elsewhere reaches the shown screen through the store's notification.
    cloud_.clients.clear();
    access_.saveAccessState();
    AccountLinkOptions options;
    options.allowGuest = true;
    auto screen = show(options);
    // The screen is already open, so its title, button and direction have to be updated in place.
    // The count is still 7 from the last row, hence the limited-mode label.
    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Link your account"));
    EXPECT_EQ(screen->guestButton()->text(), QStringLiteral("Continue in limited guest mode"));
    EXPECT_EQ(screen->layoutDirection(), Qt::LeftToRight);
}

// A build without client ids offers no provider: the screen says that signing in is not
// available instead of asking for it, and tells the limited mode as the board has it (pen,
// eraser, deleting), as it does where a provider is offered.
TEST_F(AccountLinkTest, WithoutAProviderNothingAsksToSignInAndTheLimitedModeIsToldAsItIs) {
    const QString unavailable =
        QStringLiteral("تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة على هذا الجهاز.");
    const QString limited =
        QStringLiteral("وضع الزائر المحدود: يمكنك الكتابة بالقلم والمحو على سبوراتك وحذفها.");
    struct Case {
        const char* name;
        const char* language;
        bool provider;
        int guestBoards;
        QString subtitle;
        QString guestLabel;
        QString explanation;  // empty: hidden
        int signInAsks;
    };
    // The guest counts rise from 0 to 5 and stay there, because the store is shared by the rows
    // and its count cannot go down.
    const Case cases[] = {
        {"no provider, a new guest", "ar", false, 0, unavailable,
         QStringLiteral("المتابعة كزائر (تبقّى 5 من 5 لوحات)"), QString(), 0},
        {"no provider, five boards used", "ar", false, 5, unavailable,
         QStringLiteral("المتابعة في وضع الزائر المحدود"), limited, 0},
        {"no provider, in English", "en", false, 5,
         QStringLiteral("Signing in is not available in this version; your boards stay saved on "
                        "this device."),
         QStringLiteral("Continue in limited guest mode"),
         QStringLiteral("Limited guest mode: you can write with the pen, erase and delete your "
                        "boards."),
         0},
        {"a provider offered: the same limited mode, then how to leave it", "ar", true, 5,
         QStringLiteral("سجّل الدخول ليُحفظ عملك تلقائياً في حسابك ويكون متاحاً على أجهزتك "
                        "الأخرى."),
         QStringLiteral("المتابعة في وضع الزائر المحدود"),
         QStringLiteral("وضع الزائر المحدود: يمكنك الكتابة بالقلم والمحو على سبوراتك وحذفها. "
                        "سجّل الدخول بحساب Google Drive لإنشاء لوحات جديدة واستخدام بقية الأدوات "
                        "والتصدير والمشاركة."),
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cloud_.clients.clear();
        if (c.provider) {
            addClient("google");
        }
        setGuestBoards(c.guestBoards);
        // Set before the screen is built, so these rows check the texts it starts with, not a live
        // switch.
        uiLanguage().setValue(QString::fromLatin1(c.language));
        AccountLinkOptions options;
        options.allowGuest = true;
        auto screen = show(options);
        EXPECT_EQ(screen->subtitleLabel()->fullText(), c.subtitle);
        EXPECT_EQ(screen->guestButton()->text(), c.guestLabel);
        EXPECT_TRUE(screen->guestButton()->isEnabled()) << "going on as a guest is what remains";
        EXPECT_EQ(screen->guestExplanationLabel()->isVisible(), !c.explanation.isEmpty());
        if (!c.explanation.isEmpty()) {
            EXPECT_EQ(screen->guestExplanationLabel()->fullText(), c.explanation);
        }
        // No row registers this client, so the button is disabled even where Google is offered.
        EXPECT_EQ(screen->providerButton(QStringLiteral("microsoft"))->isEnabled(), false);
        EXPECT_EQ(screen->providerButton(QStringLiteral("google"))->isEnabled(), c.provider);
        // Looks over the whole screen for texts that ask the user to sign in, so a stray one
        // outside the labels checked above is caught as well. In the last row the subtitle and the
        // explanation both ask, which makes 2. On a mismatch the texts found are printed.
        EXPECT_EQ(test::signInAsks(*screen).size(), c.signInAsks)
            << test::signInAsks(*screen).join(u'|').toStdString();
    }
}

TEST_F(AccountLinkTest, ASignInDisablesEveryChoiceUntilItEndsAndAFailureShowsInRed) {
    addClient("google");
    auto microsoft = addClient("microsoft");
    setGuestBoards(1);
    struct Case {
        const char* name;
        bool allowGuest;
    };
    for (const Case c : {Case{"at the gate", true}, Case{"from the home", false}}) {
        SCOPED_TRACE(c.name);
        // Both rows share the service, and the first ends with an error set. Left in place, it
        // would show on the second screen and break the check that no error is visible while
        // waiting.
        cloud_.lastError.setValue(std::nullopt);
        AccountLinkOptions options;
        options.allowGuest = c.allowGuest;
        auto screen = show(options);
        // Both calls come before the click. Holding keeps the sign-in pending so the waiting state
        // can be examined, and the prepared error is delivered only once the call is released.
        microsoft->hold(QStringLiteral("signIn"));
        microsoft->failNext(
            QStringLiteral("signIn"),
            std::make_exception_ptr(CloudError(QStringLiteral("انتهت مهلة تسجيل الدخول"))));
        QTest::mouseClick(screen->providerButton(QStringLiteral("microsoft")), Qt::LeftButton);
        // Checked straight after the click, with no wait: the screen has to lock its buttons at
        // once, or a second choice could start while the first is pending.
        EXPECT_TRUE(screen->busy());
        EXPECT_FALSE(screen->providerButton(QStringLiteral("google"))->isEnabled());
        EXPECT_FALSE(screen->providerButton(QStringLiteral("microsoft"))->isEnabled());
        EXPECT_FALSE(screen->guestButton()->isEnabled());
        EXPECT_TRUE(screen->waitingRow()->isVisible());
        const QList<QLabel*> labels = screen->waitingRow()->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels.at(0)->text(), QStringLiteral("بانتظار إكمال تسجيل الدخول في المتصفح..."));
        EXPECT_FALSE(screen->errorLabel()->isVisible());

        microsoft->releaseHeld();
        // The sign-in ends asynchronously, so events are run until the screen is idle again before
        // anything is read.
        test::runUntil([&] { return !screen->busy(); });
        EXPECT_TRUE(screen->providerButton(QStringLiteral("microsoft"))->isEnabled());
        EXPECT_TRUE(screen->guestButton()->isEnabled());
        EXPECT_FALSE(screen->waitingRow()->isVisible());
        EXPECT_TRUE(screen->errorLabel()->isVisible());
        EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("انتهت مهلة تسجيل الدخول"));
        // The literal is alpha, red, green, blue: FF, then F4, 43, 36, that is 244, 67, 54.
        EXPECT_EQ(textColour(screen->errorLabel()), QColor(0xFFF44336));
        // The hint about going on as a guest goes with the error only where guest use is offered.
        EXPECT_EQ(screen->guestHintLabel()->isVisible(), c.allowGuest);
        EXPECT_EQ(cloud_.activeProvider.value(), std::nullopt);
    }
}

TEST_F(AccountLinkTest, TheErrorAndTheSubtitleAreShownAsWritten) {
    addClient("google");
    AccountLinkOptions options;
    // The angle brackets and the ampersand would be treated as markup if the label were allowed to
    // detect rich text. Plain text shows them literally, which matters for strings that come from
    // outside the screen.
    options.subtitle = QStringLiteral("<i>five</i> & more");
    options.onBack = [] {};
    auto screen = show(options);
    // No sign-in is started here; the screen picks up the error from the service's value, whoever
    // set it.
    cloud_.lastError.setValue(QStringLiteral("<b>x</b>"));
    EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(screen->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(screen->subtitleLabel()->fullText(), QStringLiteral("<i>five</i> & more"));
    EXPECT_EQ(screen->subtitleLabel()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(screen->guestHintLabel()->isVisible()) << "no guest use offered here";
    EXPECT_TRUE(screen->backButton()->isVisible());

    // A long error is cut to three lines ending in an ellipsis.
    QString words;
    // 120 words, far more than three lines can hold at this width.
    for (int i = 0; i < 60; ++i) {
        words += QStringLiteral("كلمة طويلة ");
    }
    cloud_.lastError.setValue(words);
    QApplication::processEvents();
    const QString shown = screen->errorLabel()->text();
    // The label's own text carries the line breaks, so three lines mean two newlines, and the last
    // line ends in U+2026.
    EXPECT_EQ(shown.count(u'\n'), 2);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
}

TEST_F(AccountLinkTest, OnLinkedRunsOnceAfterTheFrameAlsoWhenLinkedElsewhere) {
    addClient("google");
    auto microsoft = addClient("microsoft");
    int linked = 0;
    AccountLinkOptions options;
    options.onLinked = [&] { ++linked; };
    auto screen = show(options);

    // Linked by another screen: the chip or the settings.
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    // The callback is put off until events run, while linkedReported() is already true. The flag
    // is thus set when the link is noticed, so a further change before the callback runs cannot
    // queue a second one.
    EXPECT_EQ(linked, 0) << "not inside the notification";
    EXPECT_TRUE(screen->linkedReported());
    QApplication::processEvents();
    EXPECT_EQ(linked, 1);
    // Three later triggers in a row: an error, a store notification and a sign-in that really
    // changes the provider. None may run the callback again, so the count stays at 1.
    cloud_.lastError.setValue(QStringLiteral("later"));
    access_.notifyAccessStore();
    test::runSync(screen->signInFromAccountScreen(QStringLiteral("microsoft")));
    QApplication::processEvents();
    EXPECT_EQ(linked, 1);
    EXPECT_EQ(cloud_.activeProvider.value(), QStringLiteral("microsoft"));

    // A screen that is no longer shown runs nothing.
    int hidden = 0;
    // Unlinked first, so that the second screen starts without a provider and the link below is a
    // change it can notice.
    cloud_.activeProvider.setValue(std::nullopt);
    AccountLinkOptions later;
    later.onLinked = [&] { ++hidden; };
    auto gone = show(later);
    cloud_.activeProvider.setValue(QStringLiteral("google"));
    // Hidden after the link is noticed but before events run. The deferred callback therefore has
    // to check visibility when it runs, not when it is queued.
    gone->hide();
    QApplication::processEvents();
    EXPECT_EQ(hidden, 0);
}

TEST_F(AccountLinkTest, GuestUseHoldsForTheRunAndNotifiesTheStore) {
    AccountLinkOptions options;
    options.allowGuest = true;
    auto screen = show(options);
    int notified = 0;
    // Connected after show(), so notifications sent while the screen was being built are not
    // counted and the click alone must account for exactly one.
    QObject::connect(&access_, &Notifier::changed, [&] { ++notified; });
    QTest::mouseClick(screen->guestButton(), Qt::LeftButton);
    EXPECT_TRUE(guestChosenThisRun());
    EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace velnor
