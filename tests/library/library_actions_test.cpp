// The library's actions through the home screen: real encrypted boards in the test's data
// folder, the real keyring, and the fake Google Drive on 127.0.0.1 for the cloud.
#include "library/library_actions.h"

#include "base/clock.h"
#include "base/translation.h"
#include "cloud/drive_clients.h"
#include "cloud/fake_drives.h"
#include "library/board_grid.h"
#include "library/board_package.h"
#include "library/error_log_capture.h"
#include "library/home_fixture.h"
#include "model/board_json.h"
#include "support/elements.h"
#include "support/png_bytes.h"
#include "support/run_sync.h"
#include "ui/choice_chip.h"
#include "ui/export_progress.h"
#include "ui/modal_overlay.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstring>

namespace velnor {
namespace {

using test::runSync;

// Drives the home screen the way a user does. A test saves boards through the base fixture, opens
// the screen, starts an action, answers its dialog through the helpers and then runs the action to
// its end. The helpers read `screen_`, so they come after openHome(), and whatever needs the cloud
// comes after linkDrive(). What the actions leave outside the screen is collected in `opened`,
// `asked` and `snacks`, while `saveAnswer` is set beforehand to decide what the save dialog
// returns.
class LibraryActionsTest : public HomeWidgetTest {
protected:
    // Entries in a real keyring outlive the test process, so the tokens are removed here and
    // cannot sign the next test in. This runs after tests that never linked a drive too. The base
    // goes first, while `secrets_` is still needed afterwards.
    void TearDown() override {
        HomeWidgetTest::TearDown();
        runSync(secrets_.remove(QStringLiteral("tokens_google")));
        runSync(secrets_.remove(QStringLiteral("tokens_microsoft")));
    }

    // The hooks capture `this` and write into the fixture's lists, so the screen must not run
    // actions after the fixture is gone. They are moved into the screen, and from then on are
    // reached through state().hooks().
    HomeScreen& openHome() {
        HomeScreenHooks hooks;
        hooks.openBoardScreen = [this](QString id, bool) -> QCoro::Task<> {
            opened << id;
            co_return;
        };
        // Takes the place of the native save dialog. Each call appends two strings to `asked`, the
        // dialog title and then the suggested file name, and hands back `saveAnswer`. An empty
        // answer stands for a cancelled dialog.
        addLibraryActions(hooks,
                          [this](QWidget*, QString title,
                                 QString suggested) -> QCoro::Task<std::optional<QString>> {
                              asked << title << suggested;
                              std::optional<QString> answer = saveAnswer;
                              co_return answer;
                          });
        HomeScreen& home = makeScreen(std::move(hooks));
        home.state().showSnack = [this](QString text) { snacks << text; };
        return home;
    }

    // Signs in to the fake drive.
    void linkDrive() {
        // The tokens are stored before the client exists and before the provider becomes active,
        // so whatever reacts to `activeProvider` finds an account that is already signed in. The
        // client talks to the fake server's address through the shared `http_`.
        test::storeFakeDriveTokens(cloud_.tokenStore);
        cloud_.clients.insert(
            QStringLiteral("google"),
            std::make_shared<GoogleDriveClient>(
                test::fakeDriveAuth(QStringLiteral("google"), cloud_.tokenStore, http_),
                QUrl(drive_.server.url())));
        cloud_.activeProvider.setValue(QStringLiteral("google"));
    }
    // A board that is only in the cloud.
    void moveToCloud(const char* id) {
        // The upload must finish before the local copy is deleted, since the board exists nowhere
        // else until then. It needs linkDrive() to have run.
        runSync(sync_.uploadBoardToCloud(QString::fromUtf8(id)));
        runSync(deleteLocalBoard(sync_, QString::fromUtf8(id)));
    }
    // Waits for the listing that holds `count` entries.
    void waitForEntries(qsizetype count) {
        // Waits for the exact size, so it returns at once if the list already has that many
        // entries and then proves no new refresh. The assertion leaves only this helper on a
        // timeout; the test carries on with a failure recorded.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen_->state().libraryEntries.size() == count; },
                                    test::kHangGuardMs));
    }
    // Returns a copy of the entry as the list has it now. After an action that refreshes the list
    // it has to be fetched again, because flags such as `onDevice` in an old copy do not follow.
    // An unknown id fails the test but still yields an empty entry.
    BoardLibraryEntry entryOf(const char* id) const {
        for (const BoardLibraryEntry& e : screen_->state().libraryEntries) {
            if (e.id == QString::fromUtf8(id)) {
                return e;
            }
        }
        ADD_FAILURE() << "no entry " << id;
        return {};
    }
    // Reads the board from storage and not from the list on screen, so a check on it proves what
    // was written. The result is empty when the device has no such board, which is how the tests
    // tell a cloud-only one.
    std::optional<BoardDocument> load(const char* id) {
        return runSync(local_.boards().loadBoard(QString::fromUtf8(id)));
    }
    QString file(const QString& name) const { return QDir(dataFolder()).filePath(name); }

    // The dialog on top, once one is open.
    ModalOverlay* dialog() const {
        // Later overlays replace earlier ones in the loop, so when two are visible, such as a name
        // prompt over the move dialog, the last in child order is the one the helpers work on.
        ModalOverlay* top = nullptr;
        for (ModalOverlay* overlay : screen_->window()->findChildren<ModalOverlay*>()) {
            if (overlay->isVisible()) {
                top = overlay;
            }
        }
        return top;
    }
    // Matches the whole text, not a part of it, so "من الجهاز فقط" and "من الجهاز والسحابة" stay
    // apart. Null means either no dialog or no such button; a test that expects a missing choice
    // must first make sure the dialog is open. The default type covers chips as well as push
    // buttons.
    template <typename Button = QAbstractButton>
    Button* button(const QString& text) const {
        ModalOverlay* top = dialog();
        if (!top) {
            return nullptr;
        }
        for (Button* b : top->findChildren<Button*>()) {
            if (b->isVisible() && b->text() == text) {
                return b;
            }
        }
        return nullptr;
    }
    // Waiting for the button also waits for its dialog, so a test may start an action and press
    // straight away. The button is looked up again for the click and not kept, since clicking can
    // close the dialog that owns it.
    void press(const char16_t* text) {
        const QString wanted = QString::fromUtf16(text);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button(wanted) != nullptr; }, test::kHangGuardMs))
            << wanted.toStdString();
        button(wanted)->click();
        QCoreApplication::processEvents();  // chips answer queued
    }
    // The texts of the open dialog's chips, and the selected ones.
    QStringList chips(bool selectedOnly = false) const {
        // The texts come in child order, and the tests compare that order too. No open dialog
        // gives the same empty list as a dialog without chips.
        QStringList texts;
        if (ModalOverlay* top = dialog()) {
            for (ChoiceChip* chip : top->findChildren<ChoiceChip*>()) {
                if (chip->isVisible() && (!selectedOnly || chip->selected())) {
                    texts << chip->text();
                }
            }
        }
        return texts;
    }
    QStringList labels() const {
        QStringList texts;
        if (ModalOverlay* top = dialog()) {
            for (QLabel* label : top->findChildren<QLabel*>()) {
                if (label->isVisible()) {
                    texts << label->text();
                }
            }
        }
        return texts;
    }
    // Types into the text-input dialog and closes it with Done.
    void answerText(const QString& text) {
        // The Done button marks the text-input dialog. Until it is there, the top dialog may still
        // be the one underneath, which has no line edit to find. setText() replaces any text the
        // field was filled with.
        ASSERT_TRUE(QTest::qWaitFor([&] { return button(QStringLiteral("تم")) != nullptr; },
                                    test::kHangGuardMs));
        dialog()->findChild<QLineEdit*>()->setText(text);
        press(u"تم");
    }
    // Runs a started action to its end.
    void finish(QCoro::Task<> task) { runSync(std::move(task)); }
    // Runs an action that asks for a name to its end, answering `text`.
    void answerAndFinish(QCoro::Task<> task, const QString& text) {
        // A QCoro task starts running when it is created, so the action has already begun when it
        // arrives here and its prompt is open or about to be. The answer must come before
        // finish(): waiting for the end first would wait on a dialog nobody closes.
        answerText(text);
        finish(std::move(task));
    }

    std::shared_ptr<CloudHttp> http_ = std::make_shared<CloudHttp>();
    test::FakeGoogleDrive drive_;
    QStringList opened;
    // Flat pairs of title and suggested name, so one export adds two strings.
    QStringList asked;
    // Empty until a test sets it, which counts as a cancelled save dialog.
    std::optional<QString> saveAnswer;
};

// Moving.

TEST_F(LibraryActionsTest, MovingASelectionRewritesTheBoardsOnThisDeviceAndCountsTheRest) {
    // The drive is linked first because b3 has to be uploaded before its local copy goes. The
    // listing then holds two boards with a file on this device and one without.
    linkDrive();
    saveBoard("b1", "One", "A", "", 3);
    saveBoard("b2", "Two", "B", "S", 2);
    saveBoard("b3", "Three", "A", "", 1);
    moveToCloud("b3");
    HomeScreen& home = openHome();
    waitForEntries(3);
    ASSERT_FALSE(entryOf("b3").onDevice);
    home.selectButton()->click();
    home.selectAllButton()->click();
    // Taken just before the move and compared with a second reading after it. A board saved
    // without a new modification time would keep one from before this point and fail the lower
    // bound.
    const std::int64_t before = systemClock().nowMicros();
    home.moveSelectionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_EQ(chips(true), QStringList{QStringLiteral("بدون دفتر")})
        << "two notebooks among the boards: none chosen";
    press(u"A");
    press(u"نقل");
    // The button starts the move itself, so there is no task to finish. Leaving selection mode is
    // the sign that it is done.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home.state().selecting; }, test::kHangGuardMs));
    const std::int64_t after = systemClock().nowMicros();
    for (const char* id : {"b1", "b2"}) {
        SCOPED_TRACE(id);
        const std::optional<BoardDocument> board = load(id);
        ASSERT_TRUE(board);
        EXPECT_EQ(board->notebook, QStringLiteral("A"));
        // b2 came from section "S" of notebook B. Sections belong to a notebook, so moving to A
        // without choosing one must clear it and not carry "S" along.
        EXPECT_EQ(board->section, QString());
        EXPECT_GE(board->modifiedAt, before);
        EXPECT_LE(board->modifiedAt, after);
    }
    // The cloud-only board is skipped and not fetched in order to be moved: it still has no local
    // file afterwards.
    EXPECT_FALSE(load("b3"));
    EXPECT_TRUE(snacks.contains(QStringLiteral("تم تخطي سبورة واحدة غير منزّلة على الجهاز")));
    EXPECT_TRUE(home.state().selectedIds.isEmpty());

    // Nothing on this device: no dialog, only the reason.
    snacks.clear();
    HomeScreenState& s = home.state();
    // Calls the hook directly, without a selection. finish() can return with nobody pressing
    // anything only because no dialog is waiting.
    finish(s.hooks().moveBoardsToNotebook(s, {entryOf("b3")}));
    EXPECT_EQ(snacks, QStringList{"نزّل السبورة على الجهاز أولاً قبل نقلها"});
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(LibraryActionsTest, TheMoveDialogStartsAtTheBoardsPlaceAndMakesNewNamesWithoutListingThem) {
    saveBoard("b1", "One", "A", "S1", 2);
    saveBoard("b2", "Two", "B", "S2", 1);
    HomeScreen& home = openHome();
    waitForEntries(2);
    HomeScreenState& s = home.state();

    QCoro::Task<> moving = s.onBoardMenuAction(QStringLiteral("move"), entryOf("b1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_TRUE(labels().contains(QStringLiteral("نقل إلى دفتر")));
    // The first row is "no notebook", the known notebooks and the chip for a new one; the second
    // is the same for sections. It lists S1 but not S2, because S2 belongs to B and the board is
    // in A.
    EXPECT_EQ(chips(),
              (QStringList{"بدون دفتر", "A", "B", "+ دفتر جديد", "بدون قسم", "S1", "+ قسم جديد"}));
    EXPECT_EQ(chips(true), (QStringList{"A", "S1"}));
    press(u"B");
    // S1 does not exist in B, so switching the notebook resets the section to none and does not
    // keep a name from the old one.
    EXPECT_EQ(chips(true), (QStringList{"B", "بدون قسم"}));
    press(u"بدون دفتر");
    EXPECT_EQ(chips(), (QStringList{"بدون دفتر", "A", "B", "+ دفتر جديد"}))
        << "no section row without a notebook";
    press(u"نقل");
    finish(std::move(moving));
    EXPECT_EQ(load("b1")->notebook, QString());
    EXPECT_EQ(load("b1")->section, QString());

    moving = s.onBoardMenuAction(QStringLiteral("move"), entryOf("b2"));
    press(u"+ دفتر جديد");
    EXPECT_TRUE(labels().contains(QStringLiteral("دفتر جديد")));
    EXPECT_EQ(dialog()->findChild<QLineEdit*>()->placeholderText(), QStringLiteral("اسم الدفتر"));
    // The spaces around the name are dropped: "  Fresh  " becomes the chip "Fresh" and later the
    // board's notebook.
    answerText(QStringLiteral("  Fresh  "));
    EXPECT_EQ(chips(true), (QStringList{"Fresh", "بدون قسم"}));
    press(u"+ قسم جديد");
    EXPECT_TRUE(labels().contains(QStringLiteral("قسم جديد")));
    EXPECT_EQ(dialog()->findChild<QLineEdit*>()->placeholderText(), QStringLiteral("اسم القسم"));
    answerText(QStringLiteral("Part"));
    EXPECT_EQ(chips(true), (QStringList{"Fresh", "Part"}));
    press(u"نقل");
    finish(std::move(moving));
    EXPECT_EQ(load("b2")->notebook, QStringLiteral("Fresh"));
    EXPECT_EQ(load("b2")->section, QStringLiteral("Part"));
    // A name made inside the move dialog reaches the board and nothing else. If it were also kept
    // as an extra name, it would remain in the lists after its last board had left.
    EXPECT_TRUE(s.extraNotebooks.isEmpty());
    EXPECT_TRUE(s.extraSections.isEmpty());

    // Cancel writes nothing.
    const QByteArray bytes = test::readFile(file("b2.whiteboard.json"));
    moving = s.onBoardMenuAction(QStringLiteral("move"), entryOf("b2"));
    press(u"إلغاء");
    finish(std::move(moving));
    // Comparing the bytes of the file also catches a save that changes nothing but the
    // modification time.
    EXPECT_EQ(test::readFile(file("b2.whiteboard.json")), bytes);
}

// Notebooks and sections.

TEST_F(LibraryActionsTest, NotebooksAreRenamedMergedAndDeletedWithoutLosingABoard) {
    saveBoard("b1", "One", "A", "S", 2);
    saveBoard("b2", "Two", "B", "", 1);
    HomeScreen& home = openHome();
    waitForEntries(2);
    HomeScreenState& s = home.state();

    // Its own name: nothing is written.
    s.chooseNotebook(QStringLiteral("A"));
    const QFileInfo before(file("b1.whiteboard.json"));
    const QByteArray bytes = test::readFile(file("b1.whiteboard.json"));
    // " A " is trimmed before it is compared with the current name, so this counts as no change at
    // all.
    answerAndFinish(s.hooks().renameNotebook(s), QStringLiteral(" A "));
    EXPECT_EQ(test::readFile(file("b1.whiteboard.json")), bytes);
    EXPECT_EQ(QFileInfo(file("b1.whiteboard.json")).lastModified(), before.lastModified());

    // Another notebook's name: the two become one, and each board keeps its section.
    answerAndFinish(s.hooks().renameNotebook(s), QStringLiteral("B"));
    // A existed only through b1. Once b1 is in B the name A is gone from the list, and the filter
    // has to follow to B or it would point at a notebook without boards.
    EXPECT_EQ(s.notebookNames(), QStringList{"B"});
    EXPECT_EQ(s.notebookFilter, QStringLiteral("B"));
    EXPECT_EQ(load("b1")->notebook, QStringLiteral("B"));
    EXPECT_EQ(load("b1")->section, QStringLiteral("S"));

    // An empty notebook goes without a question.
    answerAndFinish(s.hooks().createNotebook(s), QStringLiteral("Empty"));
    // No board is in "Empty", so it is listed by its name alone. Creating it also selects it, and
    // that is why deleteNotebook() below acts on it.
    EXPECT_EQ(s.notebookNames(), (QStringList{"B", "Empty"}));
    EXPECT_EQ(s.notebookFilter, QStringLiteral("Empty"));
    // Nothing answers a dialog here. If an empty notebook did ask, the task would not reach its
    // end.
    finish(s.hooks().deleteNotebook(s));
    EXPECT_EQ(s.notebookNames(), QStringList{"B"});
    EXPECT_TRUE(s.notebookFilter.isEmpty());

    // A notebook with boards asks, then keeps every board, now without a notebook.
    s.chooseNotebook(QStringLiteral("B"));
    // The hook takes no notebook name; it works on the one chosen in the filter. The question must
    // count 2, since b1 joined b2 through the rename above.
    QCoro::Task<> deleting = s.hooks().deleteNotebook(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_TRUE(labels().contains(
        QStringLiteral("حذف الدفتر \"B\"؟ تبقى لوحاته (2) في \"بدون دفتر\" ولا تُحذف أي لوحة.")));
    press(u"متابعة");
    finish(std::move(deleting));
    for (const char* id : {"b1", "b2"}) {
        ASSERT_TRUE(load(id)) << id;
        EXPECT_EQ(load(id)->notebook, QString());
        // b1 still had section "S" until now. A section has no meaning without its notebook, so
        // both fields are cleared together.
        EXPECT_EQ(load(id)->section, QString());
    }
    EXPECT_TRUE(s.notebookNames().isEmpty());
    EXPECT_EQ(s.libraryEntries.size(), 2);
}

TEST_F(LibraryActionsTest, SectionsAreCreatedRenamedAndDeletedInsideTheChosenNotebook) {
    saveBoard("b1", "One", "A", "S", 2);
    saveBoard("b2", "Two", "A", "", 1);
    HomeScreen& home = openHome();
    waitForEntries(2);
    HomeScreenState& s = home.state();
    s.chooseNotebook(QStringLiteral("A"));

    answerAndFinish(s.hooks().createSection(s), QStringLiteral("New"));
    // "New" has no boards yet but is listed beside "S", which comes from b1. The new section is
    // chosen at once, so "S" has to be picked again before it can be renamed.
    EXPECT_EQ(s.sectionNames(QStringLiteral("A")), (QStringList{"New", "S"}));
    EXPECT_EQ(s.sectionFilter, QStringLiteral("New"));

    s.chooseSection(QStringLiteral("S"));
    answerAndFinish(s.hooks().renameSection(s), QStringLiteral("T"));
    EXPECT_EQ(load("b1")->section, QStringLiteral("T"));
    EXPECT_EQ(s.sectionFilter, QStringLiteral("T"));

    QCoro::Task<> step = s.hooks().deleteSection(s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_TRUE(labels().contains(
        QStringLiteral("حذف القسم \"T\"؟ تبقى لوحاته (1) في الدفتر بدون قسم ولا تُحذف أي لوحة.")));
    press(u"متابعة");
    finish(std::move(step));
    // Deleting a section takes b1 one level up: it stays in notebook A and loses only the section.
    EXPECT_EQ(load("b1")->notebook, QStringLiteral("A"));
    EXPECT_EQ(load("b1")->section, QString());
    EXPECT_TRUE(s.sectionFilter.isEmpty());
    // "T" had only b1 behind it and disappears, while the empty "New" stays. Deleting one section
    // must not sweep away others that hold no boards.
    EXPECT_EQ(s.sectionNames(QStringLiteral("A")), QStringList{"New"});
}

TEST_F(LibraryActionsTest, AFailingSaveKeepsTheBoardsDoneBeforeItAndStillAppliesTheNewName) {
    saveBoard("b1", "One", "A", "", 2);
    saveBoard("b2", "Two", "A", "", 1);
    HomeScreen& home = openHome();
    waitForEntries(2);
    HomeScreenState& s = home.state();
    // The second board's temporary file cannot be made.
    ASSERT_TRUE(QDir().mkpath(file("b2.whiteboard.json.tmp/held")));
    // The folder made above sits where the temporary file would go, and the folder inside it keeps
    // it from being removed as an empty one. The save of b2 therefore fails while b1 can be saved
    // as usual.
    test::ErrorLogCapture log;
    s.chooseNotebook(QStringLiteral("A"));
    answerAndFinish(s.hooks().renameNotebook(s), QStringLiteral("Z"));
    // The boards are saved one after another with nothing undone on failure, so b1 keeps the new
    // name and b2 the old one.
    EXPECT_EQ(load("b1")->notebook, QStringLiteral("Z"));
    EXPECT_EQ(load("b2")->notebook, QStringLiteral("A"));
    // The user reads which failure in the program's words; the log names the file.
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_TRUE(test::isOwnWording(snacks.at(0))) << snacks.at(0).toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("b2.whiteboard.json")))
        << log.text().toStdString();
    // The filter moves to the new name even though one board stayed behind. The list then shows
    // both notebooks, A with b2 and Z with b1.
    EXPECT_EQ(s.notebookFilter, QStringLiteral("Z"));
    EXPECT_EQ(s.notebookNames(), (QStringList{"A", "Z"})) << "the refresh shows the real state";
    EXPECT_FALSE(s.busy);
}

// Deleting.

TEST_F(LibraryActionsTest, DeletingOnTheDeviceRemovesTheFileTheThumbnailAndTheIndexEntry) {
    saveBoard("b1", "One");
    runSync(local_.boards().writeThumbnail(QStringLiteral("b1"), test::pngBytes(8, 8, Qt::red)));
    // The index is written as raw text with two entries. z9 has no board in this test; it is there
    // to show that removing b1 leaves the text of its neighbour exactly as it was.
    sync_.cloudIndex().writeBytes(
        R"({"z9":{"provider":"google","boardModifiedAt":"2025-01-01T00:00:00.000Z"},)"
        R"("b1":{"provider":"google","boardModifiedAt":"2025-01-02T00:00:00.000Z"}})");
    // Makes sure the thumbnail is there to begin with; without this, its absence at the end would
    // prove nothing.
    ASSERT_TRUE(QFile::exists(file("b1.thumb.png")));
    HomeScreen& home = openHome();
    waitForEntries(1);
    QCoro::Task<> deleting =
        home.state().onBoardMenuAction(QStringLiteral("delete"), entryOf("b1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_TRUE(labels().contains(QStringLiteral("حذف \"One\" من هذا الجهاز؟")));
    press(u"حذف");
    finish(std::move(deleting));
    EXPECT_FALSE(QFile::exists(file("b1.whiteboard.json")));
    EXPECT_FALSE(QFile::exists(file("b1.thumb.png")));
    EXPECT_EQ(test::readFile(file("cloud_index.json")),
              R"({"z9":{"provider":"google","boardModifiedAt":"2025-01-01T00:00:00.000Z"}})");
    EXPECT_TRUE(home.state().libraryEntries.isEmpty());
}

TEST_F(LibraryActionsTest,
       TheCloudIsOfferedOnlyWhereItHoldsTheBoardAndDeviceOnlyKeepsEveryCloudCopy) {
    linkDrive();
    saveBoard("b1", "Both", "", "", 3);
    saveBoard("b2", "Cloud", "", "", 2);
    saveBoard("b3", "Here", "", "", 1);
    // Sets up the three possible places: b1 on the device and in the cloud, b2 in the cloud only,
    // b3 on the device only.
    runSync(sync_.uploadBoardToCloud(QStringLiteral("b1")));
    moveToCloud("b2");
    HomeScreen& home = openHome();
    waitForEntries(3);
    HomeScreenState& s = home.state();
    // Counted after both uploads, so any later difference comes from a delete and not from the
    // preparation.
    const qsizetype cloudFiles = drive_.files.size();

    // A cloud-only board: no device choice.
    QCoro::Task<> deleting = s.onBoardMenuAction(QStringLiteral("delete"), entryOf("b2"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_TRUE(labels().contains(QStringLiteral("حذف \"Cloud\"")));
    EXPECT_NE(button(QStringLiteral("من السحابة")), nullptr);
    // These nulls mean something because the dialog is known to be open and its cloud button has
    // just been found.
    EXPECT_EQ(button(QStringLiteral("من الجهاز فقط")), nullptr);
    EXPECT_EQ(button(QStringLiteral("من الجهاز والسحابة")), nullptr);
    press(u"إلغاء");
    finish(std::move(deleting));

    // The whole selection from this device only: nothing goes to the cloud.
    home.selectButton()->click();
    home.selectAllButton()->click();
    // The count of requests is compared as well as the files, so even a delete that the drive
    // refused would be noticed.
    const qsizetype deletesBefore = drive_.requests(QStringLiteral("DELETE")).size();
    home.deleteSelectionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_TRUE(labels().contains(QStringLiteral("حذف 3 سبورات")));
    EXPECT_NE(button(QStringLiteral("من الجهاز والسحابة")), nullptr);
    press(u"من الجهاز فقط");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.selecting; }, test::kHangGuardMs));
    // Selection mode and the busy flag are separate, and the button gives no task to wait for, so
    // the checks wait until both have ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.busy; }, test::kHangGuardMs));
    EXPECT_EQ(drive_.requests(QStringLiteral("DELETE")).size(), deletesBefore);
    EXPECT_EQ(drive_.files.size(), cloudFiles);
    EXPECT_TRUE(boardFiles().isEmpty());
    waitForEntries(2);  // b1 and b2, now only in the cloud

    // From the cloud: its files go.
    deleting = s.onBoardMenuAction(QStringLiteral("delete"), entryOf("b2"));
    press(u"من السحابة");
    finish(std::move(deleting));
    EXPECT_EQ(drive_.find(QStringLiteral("b2.whiteboard.json")), nullptr);
    EXPECT_NE(drive_.find(QStringLiteral("b1.whiteboard.json")), nullptr);
    EXPECT_EQ(s.libraryEntries.size(), 1);
}

TEST_F(LibraryActionsTest, TheDeleteQuestionCountsTheBoardsInTheFormOfEachLanguage) {
    saveBoard("b1", "One", "", "", 3);
    saveBoard("b2", "Two", "", "", 2);
    saveBoard("b3", "Three", "", "", 1);
    HomeScreen& home = openHome();
    waitForEntries(3);
    HomeScreenState& s = home.state();
    // Arabic has a form of its own for one, for two and for a few: only the row for 3 shows a
    // digit, and two boards are a single dual word. English changes just between "board" and
    // "boards". The cancel text is listed too because it is translated with the question.
    const struct {
        int boards;
        const char* language;
        const char16_t* question;
        const char16_t* cancel;
    } rows[] = {
        {1, "ar", u"حذف سبورة واحدة من هذا الجهاز؟", u"إلغاء"},
        {2, "ar", u"حذف سبورتين من هذا الجهاز؟", u"إلغاء"},
        {3, "ar", u"حذف 3 سبورات من هذا الجهاز؟", u"إلغاء"},
        {1, "en", u"Delete 1 board from this device?", u"Cancel"},
        {2, "en", u"Delete 2 boards from this device?", u"Cancel"},
        {3, "en", u"Delete 3 boards from this device?", u"Cancel"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.question).toStdString());
        uiLanguage().setValue(QString::fromLatin1(row.language));
        // Passes the first one, two or three entries straight to the action, so no selection has
        // to be made on screen for each row.
        QCoro::Task<> deleting = deleteSelectedBoards(s, s.libraryEntries.mid(0, row.boards));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
        EXPECT_TRUE(labels().contains(QString::fromUtf16(row.question)))
            << labels().join(u'|').toStdString();
        press(row.cancel);
        finish(std::move(deleting));
        // The closed dialog has to be gone before the next row; otherwise the wait for a dialog
        // would be met by the old one, with the previous question.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() == nullptr; }, test::kHangGuardMs));
    }
    // The language is shared beyond this test, so it goes back to Arabic, which the texts in the
    // other tests expect.
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(boardFiles().size(), 3) << "every question was cancelled";
}

TEST_F(LibraryActionsTest, ADeleteThatFailsMidwayKeepsTheRestAndTheListShowsWhatHappened) {
    saveBoard("b1", "One", "", "", 3);
    saveBoard("b2", "Two", "", "", 2);
    saveBoard("b3", "Three", "", "", 1);
    // The second board's thumbnail cannot be removed.
    ASSERT_TRUE(QDir().mkpath(file("b2.thumb.png/held")));
    // A folder with something in it stands where b2's thumbnail should be, so removing it as a
    // file fails. The boards are deleted in list order: b1 succeeds, b2 fails and b3 is not
    // reached.
    test::ErrorLogCapture log;
    HomeScreen& home = openHome();
    waitForEntries(3);
    HomeScreenState& s = home.state();
    home.selectButton()->click();
    home.selectAllButton()->click();
    home.deleteSelectionButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_TRUE(labels().contains(QStringLiteral("حذف 3 سبورات من هذا الجهاز؟")));
    press(u"حذف");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.selecting && !s.busy; }, test::kHangGuardMs));
    waitForEntries(1);
    EXPECT_EQ(s.libraryEntries.at(0).id, QStringLiteral("b3"));
    // b2's board file is gone although its thumbnail could not be removed, so the board file is
    // deleted first. That is why the list shows b3 alone and not b2 as well.
    EXPECT_EQ(boardFiles(), QStringList{"b3.whiteboard.json"});
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_TRUE(test::isOwnWording(snacks.at(0))) << snacks.at(0).toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("b2.thumb.png"))) << log.text().toStdString();
}

// Exporting.

TEST_F(LibraryActionsTest, ExportWritesTheBoardPackageUnderASafeNameOverWhateverTheFileHeld) {
    saveBoard("b1", "Plan: A/B?", "", "", 3);
    saveBoard("b2", "\\/:*?\"<>|", "", "", 2);
    saveBoard("b3", "   ", "", "", 1);
    HomeScreen& home = openHome();
    waitForEntries(3);
    HomeScreenState& s = home.state();
    QTemporaryDir out;
    struct Case {
        const char* id;
        const char* suggested;
        bool existing;
    };
    // Each character that file names cannot hold becomes one underscore. "Plan: A/B?" turns into
    // "Plan_ A_B_", and the nine characters of b2's title give nine underscores. A title of spaces
    // leaves no name, so the default one is used.
    const Case cases[] = {
        {"b1", "Plan_ A_B_.velnor", false},
        {"b2", "_________.velnor", true},
        {"b3", "Velnor.velnor", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        asked.clear();
        snacks.clear();
        const QString path = QDir(out.path()).filePath(QString::fromUtf8(c.id) + ".velnor");
        if (c.existing) {
            test::writeFile(path, "old content that is longer than nothing");
        }
        saveAnswer = path;
        // A blank title is shown under the default title; the stored one is what counts.
        BoardLibraryEntry target = entryOf(c.id);
        target.title = load(c.id)->title;
        finish(s.onBoardMenuAction(QStringLiteral("export"), target));
        EXPECT_EQ(asked, (QStringList{"تصدير السبورة", QString::fromUtf8(c.suggested)}));
        // The package is built a second time and compared byte for byte with the file. This needs
        // the same board to give the same bytes on each build.
        EXPECT_EQ(test::readFile(path), runSync(buildBoardPackage(local_.boards(), local_.assets(),
                                                                  QString::fromUtf8(c.id))));
        EXPECT_EQ(snacks, QStringList{"تم تصدير السبورة"});
    }

    // A cancelled dialog says nothing; a file that cannot be written says why.
    snacks.clear();
    saveAnswer.reset();
    finish(s.onBoardMenuAction(QStringLiteral("export"), entryOf("b1")));
    EXPECT_TRUE(snacks.isEmpty());
    // The folder "missing" does not exist and the export does not create it, so opening the file
    // for writing fails.
    saveAnswer = QDir(out.path()).filePath(QStringLiteral("missing/b1.velnor"));
    finish(s.onBoardMenuAction(QStringLiteral("export"), entryOf("b1")));
    ASSERT_EQ(snacks.size(), 1);
    EXPECT_NE(snacks.at(0), QStringLiteral("تم تصدير السبورة"));
    EXPECT_FALSE(s.busy);
}

TEST_F(LibraryActionsTest, AFailedExportSaysSoInTheProgramsWordsAndLogsThePathAndTheReason) {
    BoardDocument board;
    board.id = QStringLiteral("b1");
    board.title = QStringLiteral("One");
    board.elements = {test::shapeAt("s1", QRectF(0, 0, 200, 100))};
    runSync(local_.boards().saveBoard(board));
    HomeScreen& home = openHome();
    waitForEntries(1);
    HomeScreenState& s = home.state();
    QTemporaryDir out;
    // The reason is taken from the C library in the local encoding and not written out here, so
    // the check holds whatever language the system words its errors in.
    const QString reason = QString::fromLocal8Bit(std::strerror(ENOENT));
    for (const char* action : {"export", "pdf", "image"}) {
        SCOPED_TRACE(action);
        // A new capture for each action, so a log line from the export before it cannot satisfy
        // the checks for this one.
        test::ErrorLogCapture log;
        snacks.clear();
        saveAnswer = QDir(out.path()).filePath(QStringLiteral("missing/out.") + action);
        finish(s.onBoardMenuAction(QString::fromUtf8(action), entryOf("b1")));
        EXPECT_EQ(snacks, QStringList{"تعذر حفظ الملف"});
        for (const QString& shown : snacks) {
            EXPECT_TRUE(test::isOwnWording(shown)) << shown.toStdString();
        }
        EXPECT_TRUE(log.text().contains(*saveAnswer)) << log.text().toStdString();
        EXPECT_TRUE(log.text().contains(reason)) << log.text().toStdString();
        EXPECT_FALSE(s.busy);
    }
}

TEST_F(LibraryActionsTest, APdfCountsItsPagesInTheBusyOverlayAndAPictureIsOnePage) {
    BoardDocument board;
    board.id = QStringLiteral("b1");
    board.title = QStringLiteral("Pages");
    board.modifiedAt = 1;
    board.elements = {test::shapeAt("s1", QRectF(0, 0, 200, 100))};
    // The board's own elements are its first page and `pages` holds the ones after it, so adding
    // two makes three pages in the PDF.
    for (const char* id : {"s2", "s3"}) {
        BoardPage page;
        page.elements = {test::shapeAt(id, QRectF(0, 0, 200, 100))};
        board.pages.append(page);
    }
    runSync(local_.boards().saveBoard(board));
    HomeScreen& home = openHome();
    waitForEntries(1);
    HomeScreenState& s = home.state();
    QStringList counts;
    // Reads the overlay at each change of the state, since the card exists only while the export
    // runs. The cast gives null when there is no overlay or a different one, and then nothing is
    // recorded.
    QObject::connect(&s, &Notifier::changed, &home, [&] {
        if (auto* card = qobject_cast<ExportProgressCard*>(home.busyOverlay())) {
            counts << card->countText();
        }
    });
    QTemporaryDir out;
    saveAnswer = QDir(out.path()).filePath(QStringLiteral("pages.pdf"));
    finish(s.onBoardMenuAction(QStringLiteral("pdf"), entryOf("b1")));
    // The state may announce more than one change while the same page is being counted, so
    // repeated texts are dropped and only the order of the counts is checked.
    counts.removeDuplicates();
    EXPECT_EQ(counts, (QStringList{"1 من 3", "2 من 3", "3 من 3"}));
    EXPECT_EQ(asked, (QStringList{"تصدير PDF", "Pages.pdf"}));
    EXPECT_TRUE(test::readFile(*saveAnswer).startsWith("%PDF"));
    EXPECT_EQ(snacks, QStringList{"تم تصدير ملف PDF"});
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(home.busyOverlay(), nullptr);

    asked.clear();
    counts.clear();
    saveAnswer = QDir(out.path()).filePath(QStringLiteral("page.png"));
    finish(s.onBoardMenuAction(QStringLiteral("image"), entryOf("b1")));
    // The same listener is still connected, so an empty list shows that the picture export put up
    // no page count.
    EXPECT_TRUE(counts.isEmpty());
    EXPECT_EQ(asked, (QStringList{"تصدير صورة", "Pages.png"}));
    EXPECT_TRUE(test::readFile(*saveAnswer).startsWith("\x89PNG"));
    EXPECT_EQ(snacks.last(), QStringLiteral("تم تصدير الصورة"));
    EXPECT_EQ(home.busyOverlay(), nullptr);
}

// Opening, uploading, downloading, renaming.

TEST_F(LibraryActionsTest, ACloudOnlyBoardIsDownloadedBeforeItOpensAndUploadNeedsAnAccount) {
    linkDrive();
    saveBoard("b1", "Away", "", "", 1);
    moveToCloud("b1");
    HomeScreen& home = openHome();
    waitForEntries(1);
    HomeScreenState& s = home.state();
    s.tapBoard(entryOf("b1"));
    // A tap returns no task, so the test waits for the hook to record the id. The board must
    // already load from the device at that point, because the screen that opens reads it there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, test::kHangGuardMs));
    EXPECT_EQ(opened, QStringList{"b1"});
    ASSERT_TRUE(load("b1"));
    EXPECT_EQ(load("b1")->title, QStringLiteral("Away"));

    // Replacing the device copy asks first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryOf("b1").onDevice; }, test::kHangGuardMs));
    QCoro::Task<> downloading = s.onBoardMenuAction(QStringLiteral("download"), entryOf("b1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_TRUE(labels().contains(
        QStringLiteral("ستُستبدل النسخة الموجودة على الجهاز بنسخة السحابة. هل تريد المتابعة؟")));
    press(u"متابعة");
    finish(std::move(downloading));
    EXPECT_TRUE(snacks.contains(QStringLiteral("تم تنزيل \"Away\" إلى الجهاز")));

    // The device copy has just come from the cloud, so the two agree and the upload runs to its
    // end without a question.
    finish(s.onBoardMenuAction(QStringLiteral("upload"), entryOf("b1")));
    EXPECT_EQ(snacks.last(), QStringLiteral("تم رفع \"Away\" إلى السحابة"));

    // With clients present but none active, the message sends the user to the sync button. Further
    // down the clients are gone as well, which is what selects the other message.
    cloud_.activeProvider.setValue(std::nullopt);
    finish(s.onBoardMenuAction(QStringLiteral("upload"), entryOf("b1")));
    EXPECT_EQ(snacks.last(), QStringLiteral("سجّل الدخول إلى السحابة أولاً من زر المزامنة"));
    EXPECT_FALSE(s.busy);

    // A build without providers has no sync button to sign in from.
    cloud_.clients.clear();
    finish(s.onBoardMenuAction(QStringLiteral("upload"), entryOf("b1")));
    EXPECT_EQ(snacks.last(), QStringLiteral("تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك "
                                            "محفوظة على هذا الجهاز."));
}

// "تحديث نسخة السحابة" over what another device wrote replaces it only when the user says so.
TEST_F(LibraryActionsTest, AnUploadOverACloudCopyChangedElsewhereAsksFirst) {
    linkDrive();
    saveBoard("b1", "Here", "", "", 1);
    runSync(sync_.uploadBoardToCloud(QStringLiteral("b1")));
    BoardDocument other = *load("b1");
    other.title = QStringLiteral("There");
    other.modifiedAt = 5;
    const QByteArray others = boardToJson(other);
    // Written straight into the fake drive and not through `sync_`, so this device still knows
    // only its own earlier upload. That mismatch is what makes the copy count as changed
    // elsewhere.
    drive_.put(QStringLiteral("b1.whiteboard.json"), others);
    // Looks the file up on each call, so the bytes are the ones the drive holds at that moment and
    // not those from before an upload.
    const auto cloudCopy = [this] {
        return drive_.find(QStringLiteral("b1.whiteboard.json"))->bytes;
    };
    HomeScreen& home = openHome();
    waitForEntries(1);
    HomeScreenState& s = home.state();
    const QString question = QStringLiteral(
        "تغيّرت نسخة السحابة من هذه السبورة على جهاز آخر، وسيحلّ محلّها ما على هذا الجهاز فتضيع "
        "منها تغييرات ذلك الجهاز. هل تريد المتابعة؟");
    // Cancel has to come first: it leaves the difference in place, so the second round gets the
    // same question. In the other order the upload would settle it and no dialog would open.
    for (const char16_t* answer : {u"إلغاء", u"متابعة"}) {
        QCoro::Task<> uploading = s.onBoardMenuAction(QStringLiteral("upload"), entryOf("b1"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
        EXPECT_TRUE(labels().contains(question));
        press(answer);
        finish(std::move(uploading));
        // Wrapped in a string view so that the texts are compared; two bare pointers would compare
        // addresses.
        if (answer == std::u16string_view(u"إلغاء")) {
            EXPECT_EQ(cloudCopy(), others);
        }
    }
    EXPECT_EQ(cloudCopy(), boardToJson(*load("b1")));
    EXPECT_EQ(snacks.last(), QStringLiteral("تم رفع \"Here\" إلى السحابة"));

    // Its own copy goes up without a question.
    finish(s.onBoardMenuAction(QStringLiteral("upload"), entryOf("b1")));
    // The upload above updated what this device knows of the cloud copy, so the two match again
    // and nothing is asked.
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(LibraryActionsTest, RenamingTrimsTheTitleAndABlankAnswerChangesNothing) {
    saveBoard("b1", "Old");
    HomeScreen& home = openHome();
    waitForEntries(1);
    HomeScreenState& s = home.state();
    QCoro::Task<> renaming = s.onBoardMenuAction(QStringLiteral("rename"), entryOf("b1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_TRUE(labels().contains(QStringLiteral("إعادة تسمية")));
    EXPECT_EQ(dialog()->findChild<QLineEdit*>()->text(), QStringLiteral("Old"));
    // Spaces alone are trimmed to nothing, which counts as no answer and not as an empty title.
    answerText(QStringLiteral("   "));
    finish(std::move(renaming));
    EXPECT_EQ(load("b1")->title, QStringLiteral("Old"));
    answerAndFinish(s.onBoardMenuAction(QStringLiteral("rename"), entryOf("b1")),
                    QStringLiteral("  <b>New</b> "));
    // Only the outer spaces go. The angle brackets are part of the title and are stored unchanged.
    EXPECT_EQ(load("b1")->title, QStringLiteral("<b>New</b>"));
    EXPECT_EQ(s.libraryEntries.at(0).title, QStringLiteral("<b>New</b>"));

    // A title with markup is shown as it is written.
    QCoro::Task<> deleting = s.onBoardMenuAction(QStringLiteral("delete"), entryOf("b1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, test::kHangGuardMs));
    // A QLabel left at its automatic format would treat the tags as rich text and show "New" in
    // bold. The label that carries the title must therefore be set to plain text, and the loop
    // finds it by its content.
    bool plain = false;
    for (QLabel* label : dialog()->findChildren<QLabel*>()) {
        plain = plain ||
                (label->text().contains(u"<b>New</b>") && label->textFormat() == Qt::PlainText);
    }
    EXPECT_TRUE(plain);
    press(u"إلغاء");
    finish(std::move(deleting));
    EXPECT_TRUE(load("b1"));
}

}  // namespace
}  // namespace velnor
