// The cloud download offer through the real Google Drive client and HTTP against the fake
// drive on 127.0.0.1, over real encrypted boards in a data folder of the test's own.
#include "library/cloud_download_offer.h"

#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/drive_clients.h"
#include "cloud/fake_drives.h"
#include "model/board_json.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/board_cipher.h"
#include "store/preferences_store.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/shown_modal.h"
#include "support/test_env.h"
#include "ui/modal_overlay.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velnor {
namespace {

using test::runSync;

constexpr std::int64_t kT = 1'772'712'000'000'000;

class CloudOfferTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAppDataDirCache();
        access_.loadAccessState(0);
        test::storeFakeDriveTokens(cloud_.tokenStore);
        auto client = std::make_shared<GoogleDriveClient>(
            test::fakeDriveAuth(QStringLiteral("google"), cloud_.tokenStore, http_),
            QUrl(drive_.server.url()));
        cloud_.clients.insert(QStringLiteral("google"), std::move(client));
        cloud_.activeProvider.setValue(QStringLiteral("google"));
        window_.resize(900, 700);
        window_.show();
        HomeScreenHooks hooks;
        hooks.offerCloudDownloads = offerCloudDownloadsAction(clock_);
        state_ = std::make_unique<HomeScreenState>(
            HomeScreenServices{sync_, cloud_, preferences_, access_}, std::move(hooks));
        state_->pageHost = &window_;
        state_->showSnack = [this](QString text) { snacks << text; };
    }
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !state_->offerRunning; }, test::kHangGuardMs));
        state_.reset();
        runSync(cipher_.idle());
        runSync(secrets_.remove(QStringLiteral("tokens_google")));
        runSync(secrets_.remove(QStringLiteral("tokens_microsoft")));
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::boardKey)));
        resetAppDataDirCache();
    }

    void putCloudBoard(const QString& id) {
        BoardDocument d;
        d.id = id;
        d.title = QStringLiteral("سبورة ") + id;
        d.modifiedAt = kT;
        drive_.put(id + QStringLiteral(".whiteboard.json"), boardToJson(d));
        drive_.put(id + QStringLiteral(".meta.json"),
                   QStringLiteral(R"({"id":"%1","title":"%2"})").arg(id, d.title).toUtf8());
    }
    QString dataFile(const QString& name) const {
        return QDir(QDir(data_.path()).filePath(QStringLiteral("Velnor"))).filePath(name);
    }
    std::optional<QByteArray> offerRecord() const {
        const QString path = dataFile(QStringLiteral("download_offer.json"));
        return QFileInfo::exists(path) ? std::optional(test::readFile(path)) : std::nullopt;
    }
    bool onDevice(const QString& id) { return runSync(local_.boards().loadBoard(id)).has_value(); }

    // The content of the open modal of that kind, or null.
    template <typename T>
    T* openDialog() const {
        return test::shownInModal<T>(window_);
    }
    template <typename T>
    T* waitForDialog() const {
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return openDialog<T>() != nullptr; }, test::kHangGuardMs));
        return openDialog<T>();
    }
    bool anyDialogOpen() const { return test::shownModal(window_) != nullptr; }

    QTemporaryDir data_;
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    SecureStorage secrets_{
        test::testSecureStorageService() + QStringLiteral("-offer-") +
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    test::ManualClock clock_{kT};
    BoardCipher cipher_{secrets_, qtTimerSource(), BoardCipher::Options{}};
    CloudService cloud_{secrets_};
    LocalLibrary local_{cipher_};
    CloudSyncService sync_{cloud_, local_};
    std::shared_ptr<CloudHttp> http_ = std::make_shared<CloudHttp>();
    test::FakeGoogleDrive drive_;
    PreferencesStore preferences_;
    AccessStore access_;
    QWidget window_;
    std::unique_ptr<HomeScreenState> state_;
    QStringList snacks;
};

TEST_F(CloudOfferTest, AllDownloadsEveryCloudOnlyBoardAndCountsTheOneThatFailed) {
    for (const char* id : {"c1", "c2", "c3", "course_algebra"}) {
        putCloudBoard(QString::fromLatin1(id));
    }
    drive_.fail(
        {test::requestsWith(QStringLiteral("GET"), QStringLiteral("c2.whiteboard.json")), -1, 404});

    runSync(state_->refreshBoardLibrary());
    CloudOfferDialog* offer = waitForDialog<CloudOfferDialog>();
    ASSERT_TRUE(offer);
    // Recorded before the answer.
    EXPECT_EQ(offerRecord(), QByteArray(R"({"google":true})"));
    EXPECT_TRUE(state_->offerRunning);
    EXPECT_EQ(offer->text()->text(),
              QStringLiteral("توجد 3 سبورات في السحابة وليست على هذا الجهاز بعد. بعد تنزيلها "
                             "تُفتح أسرع وتعمل دون إنترنت."));
    EXPECT_EQ((QStringList{offer->laterButton()->text(), offer->pickButton()->text(),
                           offer->allButton()->text()}),
              (QStringList{"لاحقًا", "اختيار سبورات", "تنزيل الكل"}));
    // Neither a tap outside nor Escape closes it.
    QTest::mouseClick(ModalOverlay::of(offer), Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(ModalOverlay::of(offer), Qt::Key_Escape);
    ASSERT_EQ(openDialog<CloudOfferDialog>(), offer);

    QTest::mouseClick(offer->allButton(), Qt::LeftButton);
    CloudDownloadProgress* progress = openDialog<CloudDownloadProgress>();
    ASSERT_TRUE(progress);
    QTest::keyClick(ModalOverlay::of(progress), Qt::Key_Escape);
    EXPECT_EQ(openDialog<CloudDownloadProgress>(), progress) << "no back";
    ASSERT_TRUE(QTest::qWaitFor([this] { return !snacks.isEmpty(); }, test::kHangGuardMs));
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تم تنزيل 2 من 3 سبورات")});
    EXPECT_FALSE(openDialog<CloudDownloadProgress>());
    EXPECT_TRUE(onDevice(QStringLiteral("c1")));
    EXPECT_FALSE(onDevice(QStringLiteral("c2")));
    EXPECT_TRUE(onDevice(QStringLiteral("c3")));
    EXPECT_FALSE(onDevice(QStringLiteral("course_algebra")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state_->offerRunning; }, test::kHangGuardMs));
    // The refresh after the downloads shows them on the device and offers nothing again.
    int local = 0;
    for (const BoardLibraryEntry& e : state_->libraryEntries) {
        local += e.onDevice ? 1 : 0;
    }
    EXPECT_EQ(local, 2);
    EXPECT_FALSE(anyDialogOpen());
}

TEST_F(CloudOfferTest, OfferedOnlyAfterAFreshListingOncePerProviderAndNeverForCourses) {
    // Only course boards: no offer, no record.
    putCloudBoard(QStringLiteral("course_geometry"));
    runSync(state_->refreshBoardLibrary());
    EXPECT_FALSE(anyDialogOpen());
    EXPECT_FALSE(state_->offerRunning);
    EXPECT_EQ(offerRecord(), std::nullopt);

    // A board cached by an earlier listing, then a listing that fails: the cache is shown,
    // nothing offered.
    putCloudBoard(QStringLiteral("c1"));
    runSync(sync_.loadBoardLibrary(true));
    drive_.fail({test::requestsWith(QStringLiteral("GET"), QString()), -1, 500});
    runSync(state_->refreshBoardLibrary());
    ASSERT_FALSE(sync_.lastListingRemote());
    EXPECT_TRUE(
        std::any_of(state_->libraryEntries.begin(), state_->libraryEntries.end(),
                    [](const BoardLibraryEntry& e) { return e.id == u"c1" && !e.onDevice; }));
    EXPECT_FALSE(anyDialogOpen());
    EXPECT_EQ(offerRecord(), std::nullopt);

    // A fresh listing offers; "later" downloads nothing and is still recorded.
    drive_.faults.clear();
    runSync(state_->refreshBoardLibrary());
    CloudOfferDialog* offer = waitForDialog<CloudOfferDialog>();
    ASSERT_TRUE(offer);
    QTest::mouseClick(offer->laterButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state_->offerRunning; }, test::kHangGuardMs));
    EXPECT_FALSE(anyDialogOpen());
    EXPECT_EQ(offerRecord(), QByteArray(R"({"google":true})"));
    EXPECT_FALSE(onDevice(QStringLiteral("c1")));
    EXPECT_TRUE(snacks.isEmpty());

    runSync(state_->refreshBoardLibrary());
    EXPECT_FALSE(anyDialogOpen());
    EXPECT_FALSE(state_->offerRunning);

    // Another provider gets its own offer; the record keeps the first.
    test::writeFile(dataFile(QStringLiteral("download_offer.json")), R"({"microsoft":true})");
    auto* cover = new QWidget(&window_);
    const auto covered = [&] {
        // A dialog already open over the home screen holds the offer back.
        QCoro::Task<QVariant> shown =
            ModalOverlay::run(&window_, cover, ModalKind::dialog, OutsideTap::closes);
        runSync(state_->refreshBoardLibrary());
        EXPECT_FALSE(openDialog<CloudOfferDialog>());
        ModalOverlay::of(cover)->closeWith();
        runSync(std::move(shown));
    };
    covered();
    EXPECT_EQ(offerRecord(), QByteArray(R"({"microsoft":true})"));
    runSync(state_->refreshBoardLibrary());
    offer = waitForDialog<CloudOfferDialog>();
    ASSERT_TRUE(offer);
    EXPECT_EQ(offerRecord(), QByteArray(R"({"google":true,"microsoft":true})"));
    QTest::mouseClick(offer->laterButton(), Qt::LeftButton);
}

TEST_F(CloudOfferTest, ThePickDialogTogglesEveryRowAndGivesTheTickedInListOrder) {
    QList<BoardLibraryEntry> entries;
    for (const char* id : {"c1", "c2", "c3"}) {
        BoardLibraryEntry e;
        e.id = QString::fromLatin1(id);
        e.title = QStringLiteral("سبورة طويلة العنوان جداً جداً جداً جداً جداً جداً جداً ") + e.id;
        e.modifiedAt = kT;
        e.inCloud = true;
        entries << e;
    }
    QCoro::Task<std::optional<QList<BoardLibraryEntry>>> picking =
        showPickCloudBoardsDialog(&window_, entries, clock_);
    PickCloudBoardsDialog* pick = openDialog<PickCloudBoardsDialog>();
    ASSERT_TRUE(pick);
    ASSERT_EQ(pick->tickBoxes().size(), 3);
    QPushButton* toggle = pick->toggleAllButton();
    QPushButton* download = pick->downloadButton();
    EXPECT_EQ(toggle->text(), QStringLiteral("تحديد الكل"));
    const auto shows = [&](const char* text, bool enabled) {
        EXPECT_EQ(download->text(), QString::fromUtf8(text));
        EXPECT_EQ(download->isEnabled(), enabled);
    };
    shows("تنزيل (0)", false);
    QTest::mouseClick(toggle, Qt::LeftButton);
    shows("تنزيل (3)", true);
    QTest::mouseClick(toggle, Qt::LeftButton);
    shows("تنزيل (0)", false);
    EXPECT_EQ(toggle->text(), QStringLiteral("تحديد الكل"));
    // With some ticked the toggle ticks the rest.
    pick->tickBoxes().at(2)->setChecked(true);
    QTest::mouseClick(toggle, Qt::LeftButton);
    shows("تنزيل (3)", true);
    pick->tickBoxes().at(1)->setChecked(false);
    shows("تنزيل (2)", true);
    QTest::mouseClick(download, Qt::LeftButton);
    const std::optional<QList<BoardLibraryEntry>> chosen = runSync(std::move(picking));
    ASSERT_TRUE(chosen);
    ASSERT_EQ(chosen->size(), 2);
    EXPECT_EQ(chosen->at(0).id, QStringLiteral("c1"));
    EXPECT_EQ(chosen->at(1).id, QStringLiteral("c3"));

    // Escape leaves it with nothing, ticked rows or not.
    QCoro::Task<std::optional<QList<BoardLibraryEntry>>> again =
        showPickCloudBoardsDialog(&window_, entries, clock_);
    pick = openDialog<PickCloudBoardsDialog>();
    ASSERT_TRUE(pick);
    QTest::mouseClick(pick->toggleAllButton(), Qt::LeftButton);
    QTest::keyClick(ModalOverlay::of(pick), Qt::Key_Escape);
    EXPECT_EQ(runSync(std::move(again)), std::nullopt);
}

TEST_F(CloudOfferTest, CancelStopsAfterTheBoardInProgress) {
    QList<BoardLibraryEntry> entries;
    for (const char* id : {"c1", "c2", "c3"}) {
        putCloudBoard(QString::fromLatin1(id));
        BoardLibraryEntry e;
        e.id = QString::fromLatin1(id);
        e.inCloud = true;
        entries << e;
    }
    // Offered already: the refresh at the end asks nothing.
    test::writeFile(dataFile(QStringLiteral("download_offer.json")), R"({"google":true})");
    QCoro::Task<> downloading = downloadCloudBoards(*state_, entries);
    CloudDownloadProgress* progress = openDialog<CloudDownloadProgress>();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->countLabel()->text(), QStringLiteral("0 من 3"));
    // The first board is on its way.
    QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(openDialog<CloudDownloadProgress>(), progress) << "stays until the board is done";
    runSync(std::move(downloading));
    EXPECT_FALSE(openDialog<CloudDownloadProgress>());
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تم تنزيل 1 من 3 سبورات")});
    EXPECT_TRUE(onDevice(QStringLiteral("c1")));
    EXPECT_FALSE(onDevice(QStringLiteral("c2")));
    EXPECT_FALSE(anyDialogOpen());
}

}  // namespace
}  // namespace velnor
