// The settings screen over a real board session, real files, the real keyring and the
// drive clients talking to fake drives on 127.0.0.1.
#include "library/settings_screen.h"

#include "base/detach.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/drive_clients.h"
#include "cloud/elided_text_label.h"
#include "cloud/fake_drives.h"
#include "editor/board_controller.h"
#include "library/policy_documents.h"
#include "store/app_data_dir.h"
#include "store/board_session.h"
#include "support/editor_fixture.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "ui/chrome.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/segmented_control.h"
#include "ui/toggle_switch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::runSync;

// Compared letter for letter with what the screen shows, which is why the fixture sets the
// language to Arabic before each test.
const QString kSaving = QStringLiteral("جارٍ الحفظ والرفع...");

// Wires the screen to one board, "b1", whose timers run on a manual clock while disk, keyring and
// HTTP work really happens. A test therefore has to move the clock and run the event loop
// together, which is what pumpUntil and pumpFor do. Finished saves, uploads and sign-outs are
// logged in events_, so their order can be checked.
class SettingsScreenTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // The members are initialised before this body runs, so LOCALAPPDATA already points into the
    // temporary folder when the cached path is dropped.
    SettingsScreenTest() {
        resetAppDataDirCache();
        uiLanguage().setValue(QStringLiteral("ar"));
        test::storeFakeDriveTokens(cloud_.tokenStore);
        cloud_.clients.insert(
            QStringLiteral("google"),
            std::make_shared<GoogleDriveClient>(
                test::fakeDriveAuth(QStringLiteral("google"), cloud_.tokenStore, http_),
                QUrl(drive_.server.url())));
        cloud_.clients.insert(
            QStringLiteral("microsoft"),
            std::make_shared<OneDriveClient>(
                test::fakeDriveAuth(QStringLiteral("microsoft"), cloud_.tokenStore, http_),
                QUrl(graph_.server.url())));
        BoardSession::Hooks hooks;
        // While holdUploads_ is set the upload polls on the manual clock, so clearing the flag is
        // not enough: the clock must move at least once more before the upload goes on. "upload"
        // is logged after the sync service has returned, so it marks the end of an upload and not
        // its start.
        hooks.uploadBoard = [this](QString id) -> QCoro::Task<> {
            while (holdUploads_) {
                co_await sleepFor(timers_, 10ms);
            }
            co_await sync_.uploadBoardToCloud(id);
            events_ << QStringLiteral("upload");
        };
        // Signed out there is no active client, so a saved board does not schedule an upload.
        hooks.mayAutoSync = [this] { return cloud_.activeCloudClient() != nullptr; };
        session_ = BoardSession::create(sharedController_, local_.boards(), local_.assets(),
                                        QStringLiteral("b1"), hooks, clock_, timers_);
        runSync(session_->loadBoardSession());
        // The notifier also fires when the value falls back to false; only the change to true
        // counts as a save.
        QObject::connect(&session_->saved, &Notifier::changed, [this] {
            if (session_->saved.value()) {
                events_ << QStringLiteral("save");
            }
        });
        // Counting at this very moment tells whether the board had reached the drive before the
        // account was dropped; a count taken at the end of the test could not tell the order.
        QObject::connect(&cloud_.activeProvider, &Notifier::changed, [this] {
            if (!cloud_.activeProvider.value()) {
                // What the fake drive holds when the sign-out lands.
                events_ << QStringLiteral("signOut (%1 board uploads)").arg(boardUploads());
            }
        });
        window_.resize(900, 1000);
        window_.show();
    }
    ~SettingsScreenTest() override {
        // The screen goes first, while the session and the services it was given still exist.
        delete screen_;
        session_->disposeBoardSession();
        // The cipher has to finish before its key entry is removed below, or work still under way
        // could touch the entry afterwards.
        runSync(cipher_.idle());
        // The keyring is the real one and outlives the process, so each test takes out the entries
        // it may have left.
        for (const QString& entry :
             {QString::fromUtf16(secure_entries::boardKey), QStringLiteral("tokens_google"),
              QStringLiteral("tokens_microsoft")}) {
            runSync(secrets_.remove(entry));
        }
        // The language is shared by the whole process; a test that ended in English would
        // otherwise hand it on to the next one.
        uiLanguage().setValue(QStringLiteral("ar"));
        resetAppDataDirCache();
    }

    SettingsScreen* openScreen(SettingsScreenHooks hooks = {}) {
        // The window is the parent and screen_ only remembers the latest screen. A test that opens
        // a second one must delete the first and clear the pointer itself.
        screen_ =
            new SettingsScreen(sync_, sharedController_, session_, std::move(hooks), &window_);
        screen_->setGeometry(window_.rect());
        screen_->show();
        return screen_;
    }
    void signIn(const char* provider) {
        // Only switches the active provider. No login runs, because the fixture has already stored
        // tokens for the fake drives.
        cloud_.activeProvider.setValue(QString::fromLatin1(provider));
    }
    template <typename T = QWidget>
    T* part(const char* name) const {
        // The content is rebuilt when the state changes, so look a part up again after each change
        // instead of keeping the pointer. The result is null when the screen does not show that
        // part.
        return screen_->content()->findChild<T*>(QString::fromLatin1(name));
    }
    // Needs the status line to be on screen: signed out with nothing unfinished there is none, and
    // the lookup gives null.
    QString statusLine() const { return part<QLabel>("syncStatus")->text(); }
    int boardUploads() const {
        int count = 0;
        for (const auto& request : graph_.requests(QStringLiteral("PUT"))) {
            // The bool adds 0 or 1. Only the OneDrive fake is counted, so tests that rely on this
            // number sign in with "microsoft".
            count += request.path.contains(u"b1.whiteboard.json");
        }
        return count;
    }
    // Lets time pass in small steps while the event loop runs (the uploads are real HTTP)
    // until `done` holds; real time only guards against a hang.
    template <typename Done>
    bool pumpUntil(Done done, int limitMs = test::kHangGuardMs) {
        QElapsedTimer guard;
        guard.start();
        while (!done() && guard.elapsed() < limitMs) {
            // Each round moves the manual clock by 10 ms but gives events at most about 5 ms of
            // real time, so long delays pass quickly.
            timers_.advance(10ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // Asked once more, so a condition met in the very last round still counts although the
        // time limit has passed.
        return done();
    }
    // Runs events for `steps` rounds of 10 ms of the manual clock.
    void pumpFor(int steps) {
        for (int i = 0; i < steps; ++i) {
            timers_.advance(10ms);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // The open sign-out dialog's button, or null.
    QPushButton* leaveButton(const char* name) const {
        for (ModalOverlay* overlay : window_.findChildren<ModalOverlay*>()) {
            // A dismissed dialog may still be a child of the window, so only a visible overlay
            // counts as open.
            if (overlay->isVisible()) {
                if (auto* button = overlay->findChild<QPushButton*>(QString::fromLatin1(name))) {
                    return button;
                }
            }
        }
        return nullptr;
    }
    void clickSignOut() {
        QPushButton* button = part<QPushButton>("signOut");
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_NE(button, nullptr);
        button->click();
        // Gives the question a chance to appear before leaveButton looks for it.
        QApplication::processEvents();
    }

    // Declared first because the members below take its path, and so destroyed last, after those
    // that use the folder.
    QTemporaryDir data_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    // The test's name is part of the service name, so tests running side by side do not share
    // keyring entries.
    SecureStorage secrets_{
        test::testSecureStorageService() + QStringLiteral("-settings-") +
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    BoardCipher cipher_{secrets_, timers_, {}};
    CloudService cloud_{secrets_};
    // The path is worked out at each call rather than stored, and the library and the sync service
    // are given the same function.
    std::function<QString()> dataDir_ = [this] { return data_.path() + u"/Velnor"_qs; };
    LocalLibrary local_{cipher_, dataDir_};
    CloudSyncService sync_{cloud_, local_, dataDir_};
    std::shared_ptr<CloudHttp> http_ = std::make_shared<CloudHttp>();
    test::FakeGoogleDrive drive_;
    test::FakeGraph graph_;
    std::shared_ptr<BoardSession> session_;
    bool holdUploads_ = false;
    // For a waited sign-out this reads "save", "upload", "signOut (1 board uploads)".
    QStringList events_;
    QWidget window_;
    SettingsScreen* screen_ = nullptr;
};

TEST_F(SettingsScreenTest, TheStatusTextFollowsTheStatusUnlessTheBoardHasUnfinishedWork) {
    const std::pair<SyncStatus, const char16_t*> statuses[] = {
        {SyncStatus::idle, u"متصل"},
        {SyncStatus::syncing, u"جارٍ المزامنة"},
        {SyncStatus::synced, u"تمت المزامنة"},
        {SyncStatus::offline, u"لا يوجد اتصال، والمحتوى محفوظ على الجهاز"},
        {SyncStatus::error, u"تعذرت المزامنة"},
    };
    for (const auto& [status, text] : statuses) {
        // A session with nothing unfinished must give the same text as no session at all.
        EXPECT_EQ(syncStatusText(session_.get(), status), QString::fromUtf16(text));
        EXPECT_EQ(syncStatusText(nullptr, status), QString::fromUtf16(text));
    }

    // Each of the four flags alone, as the real session reaches it.
    signIn("microsoft");
    // Keeps the upload from finishing, so the last of the four states stands still long enough to
    // be checked.
    holdUploads_ = true;
    // The digits are dirty, saving, syncPending and syncRunning, in that order. The board moves
    // through 1000, 0100, 0010 and 0001 to 0000, so each flag is seen alone.
    auto flags = [this] {
        return QStringLiteral("%1%2%3%4")
            .arg(int(session_->dirty()))
            .arg(int(session_->saving()))
            .arg(int(session_->syncPending()))
            .arg(int(session_->syncRunning()));
    };
    test::commitStroke(controller_, test::stroke("a"));
    EXPECT_EQ(flags(), u"1000"_qs) << "a change not yet saved";
    EXPECT_EQ(syncStatusText(session_.get(), SyncStatus::synced), kSaving);
    // Starts the save without waiting for it: the coroutine has run up to its first suspension
    // when this returns, and the write is still going on.
    detach(session_->autosaveLoop());
    EXPECT_EQ(flags(), u"0100"_qs) << "the save on its worker";
    EXPECT_EQ(syncStatusText(session_.get(), SyncStatus::synced), kSaving);
    // pumpUntil would be wrong here: it moves the manual clock, which could use up the sync delay
    // and start the upload before the pending state is seen.
    test::runUntil([this] { return !session_->saving(); });
    EXPECT_EQ(flags(), u"0010"_qs) << "the sync is due";
    EXPECT_EQ(syncStatusText(session_.get(), SyncStatus::synced), kSaving);
    // Exactly the delay, so the due sync starts and the held upload shows as running.
    timers_.advance(session_->autoSyncDelay);
    EXPECT_EQ(flags(), u"0001"_qs) << "the upload runs";
    EXPECT_EQ(syncStatusText(session_.get(), SyncStatus::synced), kSaving);
    holdUploads_ = false;
    // Both halves of pumpUntil are needed: the clock to wake the held upload, the event loop to
    // carry its HTTP request.
    ASSERT_TRUE(pumpUntil([this] { return !session_->syncRunning(); }));
    EXPECT_EQ(flags(), u"0000"_qs);
    EXPECT_EQ(syncStatusText(session_.get(), SyncStatus::synced), u"تمت المزامنة"_qs);
}

TEST_F(SettingsScreenTest, SignedOutItOffersEachProviderInOrderAndNoSignOut) {
    openScreen();
    EXPECT_EQ(part<QLabel>("title")->text(), u"الإعدادات"_qs);
    EXPECT_EQ(part<QLabel>("title")->font().pixelSize(), 18);
    EXPECT_TRUE(part<QLabel>("title")->font().bold());
    EXPECT_EQ(part<QLabel>("cloudHeading")->text(), u"الحساب السحابي"_qs);
    EXPECT_EQ(part<QLabel>("accountName")->text(), u"غير متصل بأي حساب"_qs);
    EXPECT_NE(part("cloudOff"), nullptr);
    // Signed out, no cloud state under the account line; only the board's unfinished work.
    EXPECT_EQ(part("syncStatus"), nullptr);
    // A stroke makes the board dirty, which is enough to bring the status line in without an
    // account.
    test::commitStroke(controller_, test::stroke("a"));
    ASSERT_NE(part("syncStatus"), nullptr);
    EXPECT_EQ(statusLine(), kSaving);
    EXPECT_EQ(part("signOut"), nullptr);
    QStringList buttons;
    // Children are listed in the order they were added, so the comparison below checks the order
    // of the providers as well as their names.
    for (QPushButton* button : screen_->content()->findChildren<QPushButton*>()) {
        if (button->objectName().startsWith(u"signIn-")) {
            buttons << button->text();
        }
    }
    EXPECT_EQ(buttons,
              (QStringList{u"تسجيل الدخول عبر Google Drive"_qs, u"تسجيل الدخول عبر OneDrive"_qs}));
    EXPECT_EQ(part("lastError"), nullptr);
    // The rows below the switch, in order.
    QStringList rows;
    for (const char* name : {"privacy", "terms"}) {
        rows << part<QPushButton>(name)->accessibleName();
    }
    EXPECT_EQ(rows, (QStringList{u"سياسة الخصوصية"_qs, u"شروط الاستخدام"_qs}));
    EXPECT_EQ(part("feedback"), nullptr) << "no suggestions sheet was handed in";
    EXPECT_EQ(screen_->content()->findChildren<QFrame*>(u"divider"_qs).size(), 2);
}

TEST_F(SettingsScreenTest, TheLastErrorShowsInRedOnAtMostThreeLinesAsPlainText) {
    openScreen();
    // Forty repeats are far more than three lines can hold, and the tags would vanish from the
    // text if the label took it as rich text.
    const QString error = u"<b>تعذر</b> الوصول إلى الحساب "_qs.repeated(40);
    cloud_.lastError.setValue(error);
    auto* label = part<ElidedTextLabel>("lastError");
    ASSERT_NE(label, nullptr) << "rebuilt on the change";
    EXPECT_EQ(label->fullText(), error);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->font().pixelSize(), 12);
    // Lets the layout give the label its width, on which the line breaks and the cut depend.
    QApplication::processEvents();
    EXPECT_LE(label->text().count(u'\n'), 2) << "three lines at most";
    EXPECT_TRUE(label->text().endsWith(u'…'));
    // Clearing the error must remove the label, not leave an empty one behind.
    cloud_.lastError.setValue(std::nullopt);
    EXPECT_EQ(part("lastError"), nullptr);
}

TEST_F(SettingsScreenTest, SignedInWithNothingPendingTheSignOutIsImmediate) {
    signIn("microsoft");
    int asked = 0;
    SettingsScreenHooks hooks;
    // Stands in for the real dialog and only counts. Were it asked after all, it would answer
    // nothing and the sign-out would not be confirmed.
    hooks.askLeave = [&asked](QWidget*) -> QCoro::Task<std::optional<LeaveAnswer>> {
        ++asked;
        co_return std::nullopt;
    };
    openScreen(std::move(hooks));
    EXPECT_EQ(part<QLabel>("accountName")->text(), u"OneDrive"_qs);
    EXPECT_NE(part("cloudDone"), nullptr);
    EXPECT_EQ(part<QPushButton>("signOut")->text(), u"تسجيل الخروج من OneDrive"_qs);
    EXPECT_EQ(part("signIn-google"), nullptr);

    clickSignOut();
    ASSERT_NO_THROW(test::runUntil([this] { return !cloud_.activeProvider.value(); }, 20000));
    EXPECT_EQ(asked, 0) << "no question";
    // The client must have lost its sign-in too; an empty activeProvider alone would not show
    // that.
    EXPECT_FALSE(runSync(cloud_.clients.value(u"microsoft"_qs)->isSignedIn()));
    EXPECT_EQ(part<QLabel>("accountName")->text(), u"غير متصل بأي حساب"_qs);
    EXPECT_EQ(part("syncStatus"), nullptr) << "one state: not \"متصل\" under it";
    EXPECT_EQ(part("signOut"), nullptr);
    EXPECT_NE(part("signIn-microsoft"), nullptr);
    // Drawn: nothing between the account line and the first sign-in button.
    QWidget* content = screen_->content();
    const QImage drawn = test::drawnImage(*content);
    const QRect name = test::placeIn(*content, *part("accountName"));
    const int buttonTop = test::placeIn(*content, *part("signIn-google")).top();
    // The strip between the two, with neither included: a name ending at row 100 and a button
    // starting at row 120 give rows 101 to 119, a height of 19.
    const QRect below(name.left(), name.bottom() + 1, name.width(), buttonTop - name.bottom() - 1);
    ASSERT_GT(below.height(), 0);
    // The strip's own corner serves as the background colour, and a null rectangle means that no
    // pixel differs from it.
    EXPECT_EQ(test::inkBounds(drawn, drawn.pixelColor(below.topLeft()), below), QRect());
}

// A provider's Latin name stands beside the cloud icon, at the start of the UI's direction,
// not at the side its own letters would take.
TEST_F(SettingsScreenTest, TheProvidersNameStandsNextToItsIconInBothDirections) {
    for (const char* language : {"ar", "en"}) {
        uiLanguage().setValue(QString::fromLatin1(language));
        for (const char* provider : {"google", "microsoft"}) {
            SCOPED_TRACE(testing::Message() << language << " " << provider);
            signIn(provider);
            openScreen();
            QApplication::processEvents();
            QWidget* content = screen_->content();
            const QImage drawn = test::drawnImage(*content);
            const QRect icon = test::placeIn(*content, *part("cloudDone"));
            const QRect label = test::placeIn(*content, *part("accountName"));
            // The label may be wider than its text, so the drawn letters are measured and not the
            // widget's frame.
            const QRect name = test::inkBounds(drawn, drawn.pixelColor(label.topLeft()), label);
            ASSERT_FALSE(name.isNull());
            const bool rtl = uiLanguage().value() == QStringLiteral("ar");
            // In Arabic the icon stands to the right of the name, in English to the left. A name
            // drawn at the far end of a wide label would make the gap much larger than the limit
            // below.
            const int gap = rtl ? icon.left() - name.right() : name.left() - icon.right();
            EXPECT_GT(gap, 0);
            EXPECT_LT(gap, 28);
            // Each of the four rounds opens its own screen, and the old one must not stay in the
            // window beside it.
            delete screen_;
            screen_ = nullptr;
        }
    }
}

TEST_F(SettingsScreenTest, AChangeAMomentAgoAsksFirstAndOnlyWaitOrNowSignOut) {
    signIn("microsoft");
    openScreen();
    // The clock does not move after the stroke, so the change is still unsaved when the sign-out
    // is clicked.
    test::commitStroke(controller_, test::stroke("a"));

    clickSignOut();
    QPushButton* cancel = leaveButton("cancel");
    ASSERT_NE(cancel, nullptr) << "the question is shown";
    EXPECT_EQ(cancel->text(), u"إلغاء"_qs);
    EXPECT_EQ(leaveButton("now")->text(), u"الخروج الآن"_qs);
    EXPECT_EQ(leaveButton("wait")->text(), u"انتظار اكتمال الرفع"_qs);
    EXPECT_EQ(ModalOverlay::of(cancel)->findChild<QLabel*>(u"title"_qs)->text(),
              u"لم يكتمل الحفظ بعد"_qs);
    EXPECT_EQ(ModalOverlay::of(cancel)->kind(), ModalKind::dialog);
    cancel->click();
    // Five rounds, 50 ms of the manual clock, in which a sign-out started by mistake would show.
    pumpFor(5);
    EXPECT_EQ(cloud_.activeProvider.value(), std::optional(u"microsoft"_qs));

    clickSignOut();
    ModalOverlay* overlay = ModalOverlay::of(leaveButton("wait"));
    ASSERT_NE(overlay, nullptr);
    // The overlay covers more than the dialog, and a point this close to its corner lies outside
    // the dialog's panel.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));  // a tap outside
    pumpFor(5);
    EXPECT_EQ(cloud_.activeProvider.value(), std::optional(u"microsoft"_qs));
    // Two refusals later nothing has been saved, uploaded or signed out.
    EXPECT_TRUE(events_.isEmpty()) << events_.join(u", ").toStdString();

    clickSignOut();
    leaveButton("wait")->click();
    ASSERT_TRUE(pumpUntil([this] { return !cloud_.activeProvider.value(); }));
    // The order is the point: the one upload was already on the drive when the account was
    // dropped.
    EXPECT_EQ(events_, (QStringList{u"save"_qs, u"upload"_qs, u"signOut (1 board uploads)"_qs}));
    EXPECT_FALSE(session_->dirty() || session_->syncPending());
}

TEST_F(SettingsScreenTest, NowSignsOutAtOnceAndTheBoardIsStillWrittenOnTheDevice) {
    signIn("microsoft");
    openScreen();
    test::commitStroke(controller_, test::stroke("kept"));
    clickSignOut();
    leaveButton("now")->click();
    ASSERT_NO_THROW(test::runUntil([this] { return !cloud_.activeProvider.value(); }, 20000));
    // Only the sign-out is logged so far; the stroke is still to be written, which the rest of the
    // test waits for.
    EXPECT_EQ(events_, (QStringList{u"signOut (0 board uploads)"_qs})) << "nothing was awaited";

    ASSERT_TRUE(pumpUntil([this] { return !session_->dirty() && !session_->saving(); }));
    // Ten more rounds after the save, so that an upload wrongly started by it would have time to
    // reach the fake drive.
    pumpFor(10);
    // Read back through the library and not from the session, so the stroke must really have been
    // stored.
    const std::optional<BoardDocument> stored = runSync(local_.boards().loadBoard(u"b1"_qs));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->strokes.size(), 1);
    EXPECT_EQ(stored->strokes.front()->id, u"kept"_qs);
    EXPECT_EQ(boardUploads(), 0) << "signed out, nothing goes up";
}

TEST_F(SettingsScreenTest, WaitWithAnUploadRunningAndNothingPendingSignsOutAfterTheUpload) {
    signIn("microsoft");
    openScreen();
    holdUploads_ = true;
    test::commitStroke(controller_, test::stroke("a"));
    // Carries the board through autosave and the sync delay until the upload starts and is held.
    ASSERT_TRUE(pumpUntil([this] { return session_->syncRunning(); }));
    // With the other three flags down, only the running upload can be what brings up the question.
    ASSERT_FALSE(session_->syncPending() || session_->dirty() || session_->saving());

    clickSignOut();
    ASSERT_NE(leaveButton("wait"), nullptr) << "a running upload is unfinished work";
    leaveButton("wait")->click();
    // Half a second of the manual clock: the held upload polls about fifty times and the sign-out
    // must still not happen.
    pumpFor(50);
    EXPECT_EQ(cloud_.activeProvider.value(), std::optional(u"microsoft"_qs))
        << "the sign-out waits for the upload";
    holdUploads_ = false;
    ASSERT_TRUE(pumpUntil([this] { return !cloud_.activeProvider.value(); }));
    EXPECT_EQ(events_, (QStringList{u"save"_qs, u"upload"_qs, u"signOut (1 board uploads)"_qs}));
}

TEST_F(SettingsScreenTest, TheStatusLineReadsSavingWhileTheBoardSavesAndReturnsAfterwards) {
    signIn("microsoft");
    openScreen();
    EXPECT_EQ(statusLine(), u"متصل"_qs);
    // The count of builds proves that the new text came from a rebuilt screen.
    const int builds = screen_->builds();
    test::commitStroke(controller_, test::stroke("a"));
    EXPECT_EQ(statusLine(), kSaving);
    EXPECT_GT(screen_->builds(), builds);
    ASSERT_TRUE(pumpUntil([this] {
        return !session_->dirty() && !session_->saving() && !session_->syncPending() &&
               !session_->syncRunning();
    }));
    EXPECT_EQ(events_, (QStringList{u"save"_qs, u"upload"_qs}));
    // Compared with the plain text for whatever status the service ended on, so the test does not
    // depend on which one that is.
    EXPECT_EQ(statusLine(), syncStatusText(nullptr, cloud_.status.value()));
    EXPECT_NE(statusLine(), kSaving);
}

TEST_F(SettingsScreenTest, EnglishIsStoredAndTurnsTheScreenEnglishLeftToRight) {
    installLanguageScope();
    // Kept apart from `enabled` on purpose: the click has to reach the setter, while the switch on
    // screen follows the notifier, which changes only further down.
    bool reports = true;
    ValueNotifier<bool> enabled{true};
    SettingsScreenHooks hooks;
    hooks.errorReportsEnabled = &enabled;
    hooks.setErrorReportsEnabled = [&reports](bool on) { reports = on; };
    openScreen(std::move(hooks));
    EXPECT_EQ(screen_->layoutDirection(), Qt::RightToLeft);
    auto* language = part<SegmentedControl>("language");
    ASSERT_NE(language, nullptr);
    EXPECT_EQ(language->current(), 0);
    EXPECT_EQ(language->segment(0)->text(), u"العربية"_qs);
    EXPECT_EQ(language->segment(1)->text(), u"English"_qs);
    test::keepPicture(window_, u"settings-ar"_qs);
    language->segment(1)->click();
    EXPECT_EQ(uiLanguage().value(), u"en"_qs);
    // The choice must be on disk at once, before any event has been processed.
    EXPECT_EQ(test::readFile(data_.path() + u"/Velnor/lang.json"_qs).trimmed(),
              QByteArray(R"({"lang":"en"})"));
    QApplication::processEvents();
    EXPECT_EQ(screen_->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(screen_->content()->layoutDirection(), Qt::LeftToRight);
    EXPECT_EQ(part<QLabel>("title")->text(), translate(u"الإعدادات"));
    // Needed beside the check above, which would also pass if the translation were missing and the
    // Arabic text came back unchanged.
    EXPECT_NE(part<QLabel>("title")->text(), u"الإعدادات"_qs);
    EXPECT_EQ(part<QLabel>("accountName")->text(), translate(u"غير متصل بأي حساب"));
    // Looked up afresh, since the change of language rebuilds the content and the earlier pointer
    // may be gone.
    EXPECT_EQ(part<SegmentedControl>("language")->current(), 1);
    test::keepPicture(window_, u"settings-en"_qs);

    auto* reportSwitch = part<ToggleSwitch>("errorReports");
    ASSERT_NE(reportSwitch, nullptr);
    EXPECT_TRUE(reportSwitch->isChecked());
    reportSwitch->click();
    EXPECT_FALSE(reports);
    // Now the notifier changes without a click, and the screen must follow it by itself.
    enabled.setValue(false);
    EXPECT_FALSE(part<ToggleSwitch>("errorReports")->isChecked()) << "rebuilt from the switch";
    part<SegmentedControl>("language")->segment(0)->click();
    EXPECT_EQ(uiLanguage().value(), u"ar"_qs);
}

// Where the switch's knob is drawn: the navy disc's centre, from its pixels.
std::optional<QPoint> knobCentre(const QImage& image) {
    // Averages the positions of the pixels that are exactly navy, so blended edge pixels are left
    // out: a disc covering columns 10 to 26 gives 18.
    qint64 x = 0;
    qint64 y = 0;
    qint64 count = 0;
    for (int row = 0; row < image.height(); ++row) {
        for (int column = 0; column < image.width(); ++column) {
            if (image.pixel(column, row) == chrome::navy) {
                x += column;
                y += row;
                ++count;
            }
        }
    }
    // Without a navy pixel there is no centre, and the division below would be by zero.
    if (count == 0) {
        return std::nullopt;
    }
    return QPoint(int(x / count), int(y / count));
}

TEST_F(SettingsScreenTest, TheSwitchAndTheLanguageChoiceAreTheProgramsOwnInBothDirections) {
    installLanguageScope();
    ValueNotifier<bool> enabled{true};
    SettingsScreenHooks hooks;
    hooks.errorReportsEnabled = &enabled;
    // Here the setter writes the notifier, so the switch goes through the full circle of click,
    // value and rebuild.
    hooks.setErrorReportsEnabled = [&enabled](bool on) { enabled.setValue(on); };
    openScreen(std::move(hooks));
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        QApplication::processEvents();
        const bool leftToRight = uiLanguage().value() == u"en";
        ASSERT_EQ(screen_->content()->layoutDirection(),
                  leftToRight ? Qt::LeftToRight : Qt::RightToLeft);

        // The language choice: joined segments in the text direction, the chosen one with
        // the check mark.
        auto* choice = part<SegmentedControl>("language");
        ASSERT_NE(choice, nullptr);
        // Segment 0 is Arabic and segment 1 English, whichever side they are drawn on.
        const int chosen = leftToRight ? 1 : 0;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(choice->segment(i)->isChecked(), i == chosen) << i;
            EXPECT_EQ(choice->segment(i)->icon().isNull(), i != chosen) << i;
        }
        const int first = choice->segment(0)->mapTo(choice, QPoint(0, 0)).x();
        const int second = choice->segment(1)->mapTo(choice, QPoint(0, 0)).x();
        // One check for both directions: the first segment lies on the left exactly when the text
        // runs left to right.
        EXPECT_EQ(first < second, leftToRight);

        // The switch, on and then off, with its knob at the trailing end when on.
        for (const bool on : {true, false}) {
            SCOPED_TRACE(on ? "on" : "off");
            enabled.setValue(on);
            QApplication::processEvents();
            auto* reports = part<ToggleSwitch>("errorReports");
            ASSERT_NE(reports, nullptr);
            EXPECT_EQ(reports->size(), QSize(38, 22));
            EXPECT_EQ(reports->isChecked(), on);
            const QImage image = reports->grab().toImage();
            const std::optional<QPoint> knob = knobCentre(image);
            ASSERT_TRUE(knob);
            const bool knobRight = knob->x() > image.width() / 2;
            // On and left to right puts the knob right, and so does off and right to left; the two
            // mixed cases put it left.
            EXPECT_EQ(knobRight, on == leftToRight);
            // The track beside the knob.
            const int trackX = knobRight ? 6 : image.width() - 7;
            EXPECT_EQ(image.pixel(trackX, image.height() / 2),
                      on ? chrome::amber : ToggleSwitch::kTrackOff);
            // Just before its texts in the text direction, however wide the sheet: the gap
            // between the switch's drawn pixels and the texts' stays small.
            QWidget* content = screen_->content();
            const QImage drawn = test::drawnImage(*content);
            // Starts null, and uniting with a null rectangle gives the other one, so it ends up
            // enclosing the drawn letters of both texts.
            QRect texts;
            for (QLabel* label : content->findChildren<QLabel*>()) {
                // Found by their translated wording, so the lookup works in both languages.
                if (label->text() == translate(u"إرسال تقارير الأخطاء") ||
                    label->text() == translate(u"يُطلب إذنك قبل إرسال أي تقرير عن مشكلة")) {
                    const QRect at(label->mapTo(content, QPoint(0, 0)), label->size());
                    texts |= test::inkBounds(drawn, drawn.pixelColor(at.topLeft()), at);
                }
            }
            const QRect at(reports->mapTo(content, QPoint(0, 0)), reports->size());
            const QRect knobAndTrack =
                test::inkBounds(drawn, drawn.pixelColor(at.topLeft()), at, 8);
            ASSERT_FALSE(texts.isNull());
            ASSERT_FALSE(knobAndTrack.isNull());
            // The switch comes first in the text direction: left of its texts in English, right of
            // them in Arabic. A negative gap would mean that they overlap or stand the wrong way
            // round.
            const int gap = leftToRight ? texts.left() - knobAndTrack.right()
                                        : knobAndTrack.left() - texts.right();
            EXPECT_GT(gap, 4);
            EXPECT_LE(gap, 40) << "on a sheet " << content->width() << " px wide";
        }
        // Taken after the off round, so the kept picture shows the switch turned off.
        test::keepPicture(window_, QStringLiteral("settings-controls-") + language);
        // The inner loop ends with the switch off; this gives the next language the same start as
        // the first.
        enabled.setValue(true);
    }
}

}  // namespace
}  // namespace velnor
