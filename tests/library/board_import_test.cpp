// The home screen's import of a board file, on the real screen offscreen over real encrypted
// stores in the test's own data folder and the real keyring; the dialog and the scanner are
// the test's.
#include "library/board_import.h"
#include "library/board_grid.h"
#include "library/board_package_limits.h"
#include "library/file_open_dialog.h"
#include "library/home_screen.h"
#include "library/private_file_copy.h"

#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "model/board_json.h"
#include "platform/file_scanner.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/board_cipher.h"
#include "store/preferences_store.h"
#include "support/fake_cloud_client.h"
#include "support/fake_scanner.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace velnor {
namespace {

using test::runSync;

using test::FakeScanner;

struct DialogCall {
    QString title;
    QStringList extensions;
};

// A board with a picture on page 1, as a package.
QByteArray packageOf(const QString& title) {
    BoardDocument board;
    board.id = QStringLiteral("b1");
    board.title = title;
    // The last two numbers agree with the 20 x 10 pixel picture that goes into the package below,
    // while the 200 x 100 before them is its size on the board.
    board.elements = {std::make_shared<ImageElement>(
        QStringLiteral("p1"), 0, 0, 200, 100, QStringLiteral("img_1.png"), QString(), 20, 10)};
    // The package is put together as text: the board's JSON goes in as a raw object, and base64
    // has no character that JSON would need to escape. The asset's key must equal the name the
    // picture gives, or the picture would have no bytes after the import.
    return R"({"format":"velnor","version":1,"board":)" + boardToJson(board) +
           R"(,"assets":{"img_1.png":")" + test::pngBytes(20, 10, Qt::red).toBase64() + "\"}}";
}

// makeScreen() builds the real home screen with the test's dialog and scanner in its import hook,
// pick() prepares the dialog's answer, and runImport() goes through the screen's own menu action.
// Results are read from snacks, dialogCalls, the scanner's records and the files in the data
// folder.
class ImportTest : public ::testing::Test {
public:
    // The data folder's path is cached, and LOCALAPPDATA points to this test's folder only since
    // the members were built. Dropping the cache here makes the stores look up the path anew
    // instead of using one kept from an earlier test.
    void SetUp() override {
        resetAppDataDirCache();
        access_.loadAccessState(0);
    }
    // The order counts: the screen goes first, as it uses the services, then the cipher finishes
    // its pending work, and the cached path is dropped last so that the next test does not inherit
    // a deleted folder.
    void TearDown() override {
        closeScreen();
        test::runSync(cipher_.idle());  // a key re-save on real timers must not outlive it
        resetAppDataDirCache();
    }

    // A listing nobody awaited still uses the sync service: the screen goes once it is done.
    void closeScreen() {
        if (screen_) {
            // EXPECT and not ASSERT, so that after a timeout the screen is still destroyed before
            // the members its hooks refer to.
            EXPECT_TRUE(QTest::qWaitFor([this] { return screen_->state().loadsRunning() == 0; },
                                        test::kHangGuardMs));
            screen_.reset();
        }
    }
    // An earlier screen is closed first, so two never work on the same services at once. The new
    // one is returned after its first listing has ended, so a test starts from a screen at rest.
    // The dialog reads picked when it is asked, which lets a test choose the file after this call.
    HomeScreen& makeScreen() {
        closeScreen();
        HomeScreenHooks hooks;
        hooks.importBoardFile = importBoardFileAction(
            scanner,
            [this](QWidget*, QString title,
                   QStringList extensions) -> QCoro::Task<std::optional<QUrl>> {
                dialogCalls.append({title, extensions});
                // A copy: QCoro's co_return moves from what it is given.
                std::optional<QUrl> answer = picked;
                co_return answer;
            });
        screen_ =
            std::make_unique<HomeScreen>(HomeScreenServices{sync_, cloud_, preferences_, access_},
                                         std::move(hooks), qtTimerSource());
        // Messages are collected in order instead of being shown, so a test can compare the whole
        // list and notice one too many as well as one that did not come.
        screen_->state().showSnack = [this](QString text) { snacks << text; };
        screen_->resize(1000, 700);
        screen_->show();
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return !screen_->state().loading; }, test::kHangGuardMs));
        return *screen_;
    }
    void signIn() {
        // Both steps are needed: the client makes the provider available, and activeProvider makes
        // it the current one. Clearing just activeProvider later gives a signed-out user who could
        // still sign in, which is another case than a build with no provider.
        cloud_.clients.insert(QStringLiteral("google"), std::make_shared<test::FakeCloudClient>());
        cloud_.activeProvider.setValue(QStringLiteral("google"));
    }
    void runImport() { runSync(screen_->state().onHomeMoreMenuAction(QStringLiteral("import"))); }
    QString pick(const QString& name, const QByteArray& bytes) {
        const QString path = files_.filePath(name);
        test::writeFile(path, bytes);
        picked = QUrl::fromLocalFile(path);
        return path;
    }

    QString dataFolder() const { return QDir(data_.path()).filePath(QStringLiteral("Velnor")); }
    QStringList boardIds() const {
        // The board ids come from the file names, so "b17.whiteboard.json" gives "b17". A folder
        // that does not exist yet lists as empty, which suits the tests that expect nothing
        // stored.
        QStringList ids =
            QDir(dataFolder())
                .entryList({QStringLiteral("*.whiteboard.json")}, QDir::Files, QDir::Name);
        for (QString& id : ids) {
            id.chop(QStringLiteral(".whiteboard.json").size());
        }
        return ids;
    }

    QTemporaryDir data_;
    QTemporaryDir files_;
    // Has to stand below data_, whose path it uses, and above the stores, so that the variable is
    // set before they are built and stays set until they are gone.
    test::ScopedEnv localAppData_{"LOCALAPPDATA", data_.path()};
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-import")};
    BoardCipher cipher_{secrets_, qtTimerSource(), BoardCipher::Options{}};
    CloudService cloud_{secrets_};
    LocalLibrary local_{cipher_};
    CloudSyncService sync_{cloud_, local_};
    PreferencesStore preferences_;
    AccessStore access_;
    // The scanner, the picked file and the lists below are destroyed before this member, yet the
    // screen's hooks use them. That is why TearDown closes the screen itself and does not leave it
    // to the destructors.
    std::unique_ptr<HomeScreen> screen_;

    FakeScanner scanner;
    std::optional<QUrl> picked;
    QList<DialogCall> dialogCalls;
    QStringList snacks;
};

TEST_F(ImportTest, OneFileImportedTwiceGivesTwoBoardsEachWithAThumbnail) {
    signIn();
    HomeScreen& home = makeScreen();
    const QByteArray package = packageOf(QStringLiteral("Fractions"));
    const QString original = pick(QStringLiteral("Fractions.velnor"), package);
    QStringList busyLabels;
    QObject::connect(&home.state(), &Notifier::changed, &home, [&] {
        // The state may report a change many times while it is busy, so a label is recorded once.
        // Two imports with the same label therefore leave a single entry in the list.
        if (home.state().busy && !busyLabels.contains(home.state().busyLabel)) {
            busyLabels << home.state().busyLabel;
        }
    });
    runImport();
    runImport();

    ASSERT_EQ(dialogCalls.size(), 2);
    EXPECT_EQ(dialogCalls.at(0).title, QStringLiteral("استيراد سبورة"));
    EXPECT_EQ(dialogCalls.at(0).extensions, (QStringList{"velnor", "json", "zip"}));
    const QString imported = QStringLiteral("تم استيراد السبورة");
    EXPECT_EQ(snacks, (QStringList{imported, imported}));
    EXPECT_EQ(busyLabels, QStringList{QStringLiteral("جارٍ الاستيراد")});

    const QStringList ids = boardIds();
    ASSERT_EQ(ids.size(), 2);
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^b\\d+$")).match(id).hasMatch());
        EXPECT_EQ(runSync(local_.boards().loadBoard(id))->title, QStringLiteral("Fractions"));
        EXPECT_TRUE(runSync(local_.boards().readThumbnail(id)).has_value());
    }
    // The scanner saw a private copy with the file's bytes, gone afterwards.
    ASSERT_EQ(scanner.scanned.size(), 2);
    for (const QString& scanned : scanner.scanned) {
        // The copy has to lie in another folder than the picked file, and by now it must be
        // deleted. The bytes the scanner saw are compared apart from this, from its own record.
        EXPECT_NE(QFileInfo(scanned).absolutePath(), QFileInfo(original).absolutePath());
        EXPECT_FALSE(QFileInfo::exists(scanned));
    }
    EXPECT_EQ(scanner.seen.at(0), package);
    EXPECT_TRUE(QFileInfo::exists(original)) << "the picked file is left alone";
    // The refresh shows both cards after the new-board tile.
    EXPECT_EQ(home.grid()->gridModel().rowCount(), 3);
    EXPECT_FALSE(home.state().busy);
}

TEST_F(ImportTest, TheBytesImportedAreTheScannedCopysWhateverTheFileBecomes) {
    signIn();
    makeScreen();
    const QString path = pick(QStringLiteral("a.velnor"), packageOf(QStringLiteral("Scanned")));
    // Runs while the scan is under way and puts another valid board at the picked path. If the
    // import read that path again after the scan, the title would be "Swapped in".
    scanner.during = [&] { test::writeFile(path, packageOf(QStringLiteral("Swapped in"))); };
    runImport();
    const QStringList ids = boardIds();
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(runSync(local_.boards().loadBoard(ids.at(0)))->title, QStringLiteral("Scanned"));
}

TEST_F(ImportTest, EveryStopShowsOneMessageAndStoresNothing) {
    const QString invalid = QStringLiteral("الملف غير صالح");
    const QString unreadable = QStringLiteral("تعذر قراءة الملف");
    struct Case {
        const char* name;
        bool signedIn;
        // Gets the fixture as an argument since the table's lambdas capture nothing, and runs
        // after makeScreen(), right before the import.
        std::function<void(ImportTest&)> arrange;
        QStringList snacks;
        int dialogs;
        int scans;
    };
    // The order of the cases matters. signIn() leaves its client behind, so the case without any
    // provider has to come first and the signed-out case with one on offer last. The counts show
    // how far an import got: 0 dialogs means it stopped before asking, 1 dialog and 0 scans that
    // the picked file was refused before the scanner ran.
    const Case cases[] = {
        {"no provider in this build: no dialog, no sign-in asked for",
         false,
         [](ImportTest& t) { t.pick(QStringLiteral("a.velnor"), packageOf(QStringLiteral("x"))); },
         {QStringLiteral(
             "تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة على هذا الجهاز.")},
         0,
         0},
        {"nothing picked", true, [](ImportTest& t) { t.picked.reset(); }, {}, 1, 0},
        {"blocked by the scan",
         true,
         [](ImportTest& t) {
             t.pick(QStringLiteral("a.velnor"), packageOf(QStringLiteral("x")));
             t.scanner.verdict = ScanVerdict::Blocked;
         },
         {QStringLiteral("تم حظر الملف لأن برنامج الحماية اكتشف فيه تهديداً")},
         1,
         1},
        {"200 MiB and 1 byte, sparse: neither copied nor read",
         true,
         [](ImportTest& t) {
             const QString path = t.pick(QStringLiteral("huge.velnor"), {});
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // One byte over the limit is enough. Growing an empty file sets its length without
             // writing 200 MiB of data, and zero scans show that the length alone decided.
             ASSERT_TRUE(file.resize(maxPackageBytes + 1));
         },
         {invalid},
         1,
         0},
        {"not a local file",
         true,
         [](ImportTest& t) { t.picked = QUrl(QStringLiteral("https://example.com/a.velnor")); },
         {unreadable},
         1,
         0},
        {"a file that is gone",
         true,
         [](ImportTest& t) { t.picked = QUrl::fromLocalFile(t.files_.filePath("gone.velnor")); },
         {unreadable},
         1,
         0},
        {"a folder",
         true,
         [](ImportTest& t) { t.picked = QUrl::fromLocalFile(t.files_.path()); },
         {unreadable},
         1,
         0},
        {"not a package: the reader's refusal",
         true,
         [](ImportTest& t) { t.pick(QStringLiteral("a.json"), "[1,2]"); },
         {invalid},
         1,
         1},
        // The cases above signed in, so a provider is offered from here on.
        {"signed out where a provider is offered: no dialog",
         false,
         [](ImportTest& t) { t.pick(QStringLiteral("a.velnor"), packageOf(QStringLiteral("x"))); },
         {QStringLiteral("سجّل الدخول بحساب Google Drive لاستيراد الملفات")},
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        snacks.clear();
        dialogCalls.clear();
        // A new scanner drops the verdict, the records and any step set by the case before, so a
        // blocked file does not block the following ones.
        scanner = {};
        picked.reset();
        if (c.signedIn) {
            signIn();
        } else {
            cloud_.activeProvider.setValue(QString());
        }
        makeScreen();
        c.arrange(*this);
        runImport();
        EXPECT_EQ(snacks, c.snacks);
        EXPECT_EQ(dialogCalls.size(), c.dialogs);
        EXPECT_EQ(scanner.scanned.size(), c.scans);
        // All cases share one data folder, so a board stored by mistake in one case would fail
        // this check in the later ones too.
        EXPECT_EQ(boardIds(), QStringList{});
        EXPECT_FALSE(screen_->state().busy);
    }
}

TEST_F(ImportTest, ABareBoardFileImportsAndABoardStoredWhileSignedOutCountsForTheGuest) {
    signIn();
    makeScreen();
    BoardDocument board;
    board.id = QStringLiteral("b5");
    board.title = QStringLiteral("Plain file");
    pick(QStringLiteral("b5.json"), boardToJson(board));
    // The provider goes while the file is scanned.
    scanner.during = [this] { cloud_.activeProvider.setValue(QString()); };
    runImport();
    const QStringList ids = boardIds();
    ASSERT_EQ(ids.size(), 1);
    // The id in the file is not taken over: the board is stored under a new one, so an import
    // can't replace a board that happens to have the same id.
    EXPECT_NE(ids.at(0), QStringLiteral("b5"));
    EXPECT_EQ(runSync(local_.boards().loadBoard(ids.at(0)))->title, QStringLiteral("Plain file"));
    // The account is looked at when the board is stored, not just when the import starts. It was
    // there for the dialog and gone after the scan, so the import still succeeds and counts as one
    // guest board.
    EXPECT_EQ(access_.guestBoardsUsed(), 1);
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تم استيراد السبورة")});
}

TEST(PathFromFileUri, OnlyFileAddressesGiveAPath) {
    EXPECT_EQ(pathFromFileUri(QUrl::fromLocalFile(QStringLiteral("/tmp/a b.velnor"))),
              QStringLiteral("/tmp/a b.velnor"));
    // Percent escapes are decoded as UTF-8: the two bytes D8 B3 are the one letter س. The
    // addresses below with another scheme, and the empty one with none, give no path at all.
    EXPECT_EQ(pathFromFileUri(QUrl(QStringLiteral("file:///tmp/%D8%B3.json"))),
              QStringLiteral("/tmp/س.json"));
    EXPECT_EQ(pathFromFileUri(QUrl(QStringLiteral("https://example.com/a.velnor"))), std::nullopt);
    EXPECT_EQ(pathFromFileUri(QUrl(QStringLiteral("content://media/1"))), std::nullopt);
    EXPECT_EQ(pathFromFileUri(QUrl()), std::nullopt);
}

TEST(PrivateFileCopy, TheLengthIsCheckedBeforeAnythingIsCopiedAndTheCopyGoesWithItsOwner) {
    QTemporaryDir dir;
    FakeScanner scanner;
    const QString path = dir.filePath(QStringLiteral("a.velnor"));
    // One file of 100 bytes serves both sides of the limit: a limit of 100 still takes it, a limit
    // of 99 does not.
    test::writeFile(path, QByteArray(100, 'x'));
    // At the limit: copied and scanned.
    auto atLimit = std::make_unique<PrivateFileCopy>(runSync(scanPrivateCopy(scanner, path, 100)));
    ASSERT_EQ(atLimit->outcome, PrivateFileCopy::Outcome::ready);
    EXPECT_EQ(atLimit->readAll(), QByteArray(100, 'x'));
    // The copy has a fixed name, so nothing of the user's own file name, here a.velnor, reaches
    // the scanner.
    EXPECT_EQ(QFileInfo(atLimit->path).fileName(), QStringLiteral("picked.velnor"));
    EXPECT_EQ(scanner.scanned, QStringList{atLimit->path});
    // The path is kept apart because the next line destroys the object that holds it, and the
    // check after that needs to know where the copy was.
    const QString copy = atLimit->path;
    atLimit.reset();
    EXPECT_FALSE(QFileInfo::exists(copy));
    // The length check comes first.
    EXPECT_EQ(runSync(scanPrivateCopy(scanner, path, 99)).outcome,
              PrivateFileCopy::Outcome::tooLarge);
    // Still the one scan from the first call: a file that is too long never reaches the scanner.
    EXPECT_EQ(scanner.scanned.size(), 1);
}

}  // namespace
}  // namespace velnor
