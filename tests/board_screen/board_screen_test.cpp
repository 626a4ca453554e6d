// Drives the real board screen offscreen over the real secret store, real stores and real
// files in this process's data folder.
#include "board_screen/board_screen.h"

#include "base/iso_time.h"
#include "base/translation.h"
#include "board_screen/audio_panel.h"
#include "board_screen/board_screen_fixture.h"
#include "board_screen/board_view.h"
#include "board_screen/canvas_input.h"
#include "board_screen/floating_panel.h"
#include "board_screen/scripted_audio.h"
#include "board_screen/tool_bar.h"
#include "board_screen/top_bar.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "editor/board_canvas.h"
#include "model/board_json.h"
#include "store/board_cipher.h"
#include "store/json_settings_file.h"
#include "store/panel_layout_store.h"
#include "store/preferences_store.h"
#include "support/editor_fixture.h"
#include "support/fake_cloud_client.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "support/told_announcements.h"
#include "ui/app_theme.h"
#include "ui/continuous_slider.h"
#include "ui/modal_overlay.h"
#include "ui/screen_stack.h"
#include "ui/snack_bar_host.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTabletEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::runSync;
using test::runUntil;

// Covers both ways a stroke reaches the file, the delayed save and the save on leaving, then
// checks the trace of the whole visit from construction to disposal.
TEST_F(BoardScreenTest, APenStrokeIsSavedAndClosingWritesTheLastOneInTheFixedOrder) {
    const QString id = QStringLiteral("b_lifecycle");
    BoardScreen* screen = open(id);
    EXPECT_FALSE(screen->session().loadFailed());
    penStroke(screen, {100, 100}, {300, 200});
    ASSERT_EQ(screen->controller().currentPageStrokes().size(), 1);
    const QString first = screen->controller().currentPageStrokes().at(0)->id;
    // The stroke marks the board unsaved at once; the write itself waits for a timer, which the
    // 900 ms of manual time runs out.
    EXPECT_FALSE(screen->session().saved.value());
    advance(900ms);
    EXPECT_TRUE(screen->session().saved.value());
    ASSERT_TRUE(stored(id));
    ASSERT_EQ(stored(id)->strokes.size(), 1);
    EXPECT_EQ(stored(id)->strokes.at(0)->id, first);

    // A stroke, then leaving at once: the stroke is in the file before the screen is gone.
    penStroke(screen, {100, 300}, {300, 400});
    const QString second = screen->controller().currentPageStrokes().at(1)->id;
    // A shared reference keeps the controller alive after the screen is deleted, so that its
    // disposed state can still be asked for.
    std::shared_ptr<BoardController> controller = screen->sharedController();
    closeBoard();
    EXPECT_EQ(stack_->depth(), 1);
    ASSERT_EQ(stored(id)->strokes.size(), 2);
    EXPECT_EQ(stored(id)->strokes.at(1)->id, second);
    EXPECT_TRUE(controller->disposed());

    // The order is part of the contract. Lines without a step number, such as "perf log started",
    // come from the fixture's service hooks; each stands before its numbered line because the
    // screen traces an init step after doing it.
    const QStringList expected = {
        QStringLiteral("init 1: controller"),
        QStringLiteral("pen settings loaded"),
        QStringLiteral("init 2: pen settings"),
        QStringLiteral("perf log started"),
        QStringLiteral("init 3: perf log"),
        QStringLiteral("init 4: recordings"),
        QStringLiteral("init 5: controller callbacks"),
        QStringLiteral("feature flags started"),
        QStringLiteral("init 6: feature flags"),
        QStringLiteral("init 7: recordings index"),
        QStringLiteral("init 8: session"),
        QStringLiteral("init 9: not read-only"),
        QStringLiteral("init 10: simple mode"),
        QStringLiteral("init 11: provider listener"),
        QStringLiteral("init 12: load started"),
        QStringLiteral("loaded"),
        QStringLiteral("dispose 1: audio flag listener"),
        QStringLiteral("dispose 2: recordings listener"),
        QStringLiteral("dispose 3: controller listener"),
        QStringLiteral("dispose 4: presentation timers"),
        QStringLiteral("dispose 5: recordings"),
        QStringLiteral("dispose 6: provider listener"),
        QStringLiteral("dispose 7: final save"),
    };
    // The fixed part has 23 lines; what follows them may vary in order and is compared by relative
    // position below.
    ASSERT_GE(traceLines().size(), expected.size());
    EXPECT_EQ(traceLines().mid(0, expected.size()), expected);
    // The final save was already done by the leave, so it may finish at once; the session
    // is disposed only after it, and the rest of the release order holds either way.
    const QStringList rest = traceLines().mid(expected.size());
    EXPECT_LT(rest.indexOf(QStringLiteral("final save: saved")),
              rest.indexOf(QStringLiteral("session disposed")));
    EXPECT_LT(rest.indexOf(QStringLiteral("perf log stopped")),
              rest.indexOf(QStringLiteral("dispose 9: controller")));
    // Here the two lines must be neighbours: with the numbered line at index 3, the hook's line
    // has to be at 4. If both were missing, the sum would be 0 against -1 and the check would
    // still fail.
    EXPECT_EQ(rest.indexOf(QStringLiteral("dispose 8: perf log")) + 1,
              rest.indexOf(QStringLiteral("perf log stopped")));
    EXPECT_LT(rest.indexOf(QStringLiteral("dispose 9: controller")),
              rest.indexOf(QStringLiteral("dispose 10: pointer trail")));
    EXPECT_TRUE(rest.contains(QStringLiteral("session disposed")));
}

// The plain text goes to disk without passing through the cipher, so the load fails. The point is
// that such a file stays as it is, since a save of the empty board shown in its place would
// destroy what might still be recovered.
TEST_F(BoardScreenTest, AnUnreadableBoardOpensReadOnlyWithAMessageAndIsNeverWritten) {
    const QString id = QStringLiteral("b_damaged");
    const QString file = local_.boards().boardFile(id);
    test::writeFile(file, "not a board at all");
    BoardScreen* screen = open(id);
    EXPECT_TRUE(screen->session().loadFailed());
    EXPECT_TRUE(screen->controller().readOnly());
    // The screen finds the fixture's snack bar host through its parents, so snack() reads the
    // messages the screen itself shows.
    EXPECT_EQ(SnackBarHost::of(screen), host_);
    EXPECT_EQ(snack(),
              translate(u"تعذرت قراءة هذه اللوحة، فهي مفتوحة للقراءة فقط ولن يُحفظ فيها شيء."));
    // The pen input travels the normal way through the canvas and is refused because the
    // controller is read-only.
    penStroke(screen, {100, 100}, {300, 200});
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 0);
    // Well past the 900 ms within which an edited board is saved elsewhere in these tests, so a
    // wrongly scheduled save would have run by now.
    advance(2s);
    closeBoard();
    EXPECT_EQ(stack_->depth(), 1);
    EXPECT_EQ(test::readFile(file), QByteArray("not a board at all"));
}

// Walks through the three answers to the question asked when leaving with a failed save: dismiss
// it, try again, and leave without saving.
TEST_F(BoardScreenTest, AFailedSaveOffersToTryAgainOrToLeaveWithoutWriting) {
    const QString id = QStringLiteral("b_full_disk");
    BoardScreen* screen = open(id);
    penStroke(screen, {100, 100}, {300, 200});
    // The first stroke is saved normally, which gives the file a good state to compare with at the
    // end.
    advance(900ms);
    const QString file = local_.boards().boardFile(id);
    const QByteArray before = test::readFile(file);
    ASSERT_FALSE(before.isEmpty());

    // A folder where the save writes its ".tmp": every save fails, the board file stays.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp/blocker")));
    penStroke(screen, {100, 300}, {300, 400});
    // The delayed save fails quietly with a snack bar message and the board stays marked unsaved;
    // the dialog comes only when the user tries to leave.
    advance(900ms);
    EXPECT_EQ(snack(), translate(u"تعذر حفظ اللوحة. تبقى مفتوحة حتى لا تضيع تعديلاتك."));
    EXPECT_FALSE(screen->session().saved.value());

    // Dismissed: the board stays open.
    stack_->requestBack();
    ModalOverlay* asked = openDialog();
    ASSERT_NE(asked, nullptr);
    const QStringList texts = dialogTexts(asked);
    EXPECT_TRUE(texts.contains(translate(u"تعذر حفظ اللوحة")));
    EXPECT_TRUE(
        texts.contains(translate(u"بقي ملف اللوحة على هذا الجهاز كما حُفظ آخر مرة، ولم تُكتب فيه "
                                 u"تعديلاتك الأخيرة. يمكنك المحاولة مجدداً، أو الخروج دون حفظها.")));
    // Closed without a value, which counts as neither of the two answers, so the leave is called
    // off.
    asked->closeWith();
    pump();
    EXPECT_EQ(stack_->currentScreen(), screen);

    // Try again fails again and asks again; leaving pops the board without writing.
    stack_->requestBack();
    // The folder is still in the way, so this attempt fails like the first, and the next
    // clickDialogButton() waits for the question to be asked a second time.
    ASSERT_TRUE(clickDialogButton(translate(u"حاول مجدداً")));
    pump();
    EXPECT_EQ(stack_->currentScreen(), screen);
    ASSERT_TRUE(clickDialogButton(translate(u"الخروج دون حفظ")));
    settle();
    EXPECT_EQ(stack_->depth(), 1);
    // The kept bytes hold the first stroke and not the second, which the user chose to give up.
    EXPECT_EQ(test::readFile(file), before) << "the file keeps its last saved state";
    EXPECT_TRUE(traceLines().contains(QStringLiteral("final save: saved")))
        << "nothing was left for the final save";
    // The data folder is shared by the tests of this process, so the obstacle is taken away again.
    QDir(file + QStringLiteral(".tmp")).removeRecursively();
}

// The counterpart of the test above: the obstacle disappears while the question is open, and the
// same button then both saves and leaves.
TEST_F(BoardScreenTest, TryingAgainAfterTheDiskIsBackSavesAndLeaves) {
    const QString id = QStringLiteral("b_retry");
    BoardScreen* screen = open(id);
    const QString file = local_.boards().boardFile(id);
    // Put in place before the first save, so this board has no file at all until the retry
    // succeeds.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp/blocker")));
    penStroke(screen, {100, 100}, {300, 200});
    // No time is advanced after the stroke. Leaving has to save the pending edit by itself, and
    // the dialog shows that it tried and failed.
    stack_->requestBack();
    ASSERT_NE(openDialog(), nullptr);
    QDir(file + QStringLiteral(".tmp")).removeRecursively();
    ASSERT_TRUE(clickDialogButton(translate(u"حاول مجدداً")));
    // Nothing more is clicked: a successful retry goes on with the leave that was interrupted.
    settle();
    EXPECT_EQ(stack_->depth(), 1);
    ASSERT_TRUE(stored(id));
    EXPECT_EQ(stored(id)->strokes.size(), 1);
}

// A read-only board has no tool bar, which used to be the only reader of the layout: a
// moved panel then wrote the defaults over every other choice.
TEST_F(BoardScreenTest, MovingAPanelOnAReadOnlyBoardKeepsEveryOtherLayoutChoice) {
    // Holds a choice for each part of the layout, spots for two panels that are not moved, and a
    // key the layout does not know, which must survive as well.
    const QJsonObject every = QJsonDocument::fromJson(R"({
        "right": false, "locked": false, "quick": ["eraser", "text", "lasso"],
        "timeline": true, "spots": {"layers": [0.25, 0.75], "zoom": [1, 0.5]},
        "someoneElse": "kept"})")
                                  .object();
    // Built from the same two names as the fixture's layout_, so it is the file that the opened
    // screen reads and writes.
    const QString path =
        *JsonSettingsFile(QStringLiteral("Velnor"), QStringLiteral("layout_screen_test.json"))
             .settingsFileOf();
    // layout_ already exists at this point, so these choices can reach the screen only if the
    // store reads the file later than its own construction.
    test::writeFile(path, QJsonDocument(every).toJson());
    const QString id = QStringLiteral("b_layout_readonly");
    // An unreadable file is the shortest way to a read-only board.
    test::writeFile(local_.boards().boardFile(id), "not a board");
    BoardScreen* screen = open(id);
    ASSERT_TRUE(screen->controller().readOnly());
    pump();
    // A drag followed by a drop, as with the mouse. The file is read straight afterwards with no
    // event loop in between, so the new spot has to be written by the time dropPanel() returns.
    screen->topPanel()->dragPanelBy({80, 60});
    screen->topPanel()->dropPanel();

    const QJsonObject after = QJsonDocument::fromJson(test::readFile(path)).object();
    // Spots are left out of this loop because that object rightly changes: it gains an entry for
    // the moved panel. Its two old entries are compared one by one below.
    for (const QString& key : every.keys()) {
        if (key != u"spots") {
            EXPECT_EQ(after.value(key), every.value(key)) << key.toStdString();
        }
    }
    const QJsonObject spots = after.value(QStringLiteral("spots")).toObject();
    EXPECT_EQ(spots.value(QStringLiteral("layers")), every["spots"].toObject()["layers"]);
    EXPECT_EQ(spots.value(QStringLiteral("zoom")), every["spots"].toObject()["zoom"]);
    EXPECT_TRUE(spots.contains(QStringLiteral("top"))) << "and the moved panel's new spot";
    closeBoard();
    // The settings file is not tied to a board id, so leaving it would hand these choices to later
    // tests.
    QFile::remove(path);
}

// A board that cannot be written cannot be renamed: nothing would be saved.
TEST_F(BoardScreenTest, TheTitleOfAReadOnlyBoardIsNotRenamable) {
    const QString id = QStringLiteral("b_rename_readonly");
    test::writeFile(local_.boards().boardFile(id), "not a board");
    BoardScreen* screen = open(id);
    // The refusal is checked twice, first in the title label, which looks and acts as if it were
    // not clickable, and then in renameBoard() itself, which other callers could reach.
    QLabel* title = screen->topBar()->titleLabel();
    EXPECT_NE(title->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(title, Qt::LeftButton);
    pump();
    // Asks for the dialog directly after pump(); openDialog() would wait until its time ran out
    // for a dialog that must not come.
    EXPECT_EQ(shownDialog(), nullptr) << "no rename dialog";
    EXPECT_FALSE(renameBoard(screen->session(), QStringLiteral("اسم جديد")));
    // No title could be read from the damaged file, so the file's own name stands in for it.
    EXPECT_EQ(screen->session().title.value(), QFileInfo(local_.boards().boardFile(id)).fileName());
    // A refused rename must not mark the board unsaved, or leaving would try to write it.
    EXPECT_TRUE(screen->session().saved.value());
    closeBoard();
    EXPECT_EQ(test::readFile(local_.boards().boardFile(id)), QByteArray("not a board"));
}

// A later version's board is shown with its own title, read-only, and left as it was written.
TEST_F(BoardScreenTest, ABoardOfANewerVersionOpensReadOnlyAndIsNeverRewritten) {
    // Arabic source texts are the keys for translate(): in Arabic the key comes back unchanged, in
    // English the table supplies the message.
    const char16_t* const why =
        u"كتبت هذه اللوحة نسخة أحدث من البرنامج، فهي مفتوحة للقراءة فقط حتى لا يضيع منها شيء. حدّث "
        u"البرنامج لتعدّلها.";
    struct Language {
        const char* code;
        Qt::LayoutDirection direction;
        QString message;
    };
    const Language languages[] = {
        {"ar", Qt::RightToLeft, QString::fromUtf16(why)},
        {"en", Qt::LeftToRight,
         QStringLiteral("A newer version of the program wrote this board, so it is open "
                        "read-only so that nothing in it is lost. Update the program to edit it.")},
    };
    for (const Language& language : languages) {
        SCOPED_TRACE(language.code);
        // The language and direction belong to the whole app, so they are set before the board
        // opens and put back after the loop.
        uiLanguage().setValue(QString::fromLatin1(language.code));
        QGuiApplication::setLayoutDirection(language.direction);
        // Each language gets its own board id and so its own file, untouched by the round before.
        const QString id = QStringLiteral("b_newer_") + QString::fromLatin1(language.code);
        // Written by hand because it needs what the current model does not produce: a higher
        // version and a key, laterKey, that a rewrite could lose.
        const QByteArray json =
            R"({"version":9,"background":"grid","id":")" + id.toUtf8() +
            R"(","title":"أحدث","modifiedAt":"2030-01-01T00:00:00.000Z","laterKey":[1,2],)"
            R"("strokes":[{"id":"s9","color":4278190335,"width":4,"points":[{"x":200,"y":200,)"
            R"("p":1},{"x":400,"y":300,"p":1}]}],"elements":[]})";
        const QString file = local_.boards().boardFile(id);
        // Sealed with the real cipher, so that reading and decrypting succeed and the version
        // alone makes the board read-only. A damaged file takes a different path, with a different
        // message.
        const QByteArray sealed = test::runSync(cipher_.sealer()).seal(json);
        test::writeFile(file, sealed);

        BoardScreen* screen = open(id);
        EXPECT_TRUE(screen->controller().readOnly());
        EXPECT_EQ(snack(), language.message);
        EXPECT_EQ(translate(why), language.message);
        EXPECT_EQ(screen->topBar()->titleLabel()->text(), QStringLiteral("أحدث"));
        EXPECT_EQ(screen->topBar()->savedLabel()->text(), translate(u"للقراءة فقط"));
        // The snack bar message passes, so the reason stays available as the tool tip of the
        // "read-only" label.
        EXPECT_EQ(screen->topBar()->savedLabel()->toolTip(), language.message);
        test::keepPicture(
            *screen, QStringLiteral("board_newer_version_") + QString::fromLatin1(language.code));
        penStroke(screen, {100, 100}, {300, 200});
        // The one stroke is s9 from the file; the attempted pen stroke added nothing. A damaged
        // board shows none at this point.
        EXPECT_EQ(screen->controller().currentPageStrokes().size(), 1);
        advance(5s);
        closeBoard();
        // The sealed bytes are compared, not the decoded board, so a rewrite that kept the content
        // but changed the file would also be noticed.
        EXPECT_EQ(test::readFile(file), sealed);
    }
    uiLanguage().setValue(QStringLiteral("ar"));
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// The screen changes the palette and theme of the whole app while it is open, so it has to put
// both back when it goes.
TEST_F(BoardScreenTest, TheBoardScreenHasItsOwnAccentUntilItIsLeft) {
    // Taken before the board opens, since opening replaces the application palette.
    const QPalette before = QApplication::palette();
    const ThemeColors navy = lightThemeFromSeed(0xFF14213D);
    BoardScreen* screen = open(QStringLiteral("b_theme"));
    EXPECT_EQ(currentTheme().primary, navy.primary);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), navy.primary);

    // The rename dialog takes the accent and, in English, shows its texts in English.
    uiLanguage().setValue(QStringLiteral("en"));
    // Clicking the title opens the rename dialog on this writable board; on a read-only or limited
    // one the same click does nothing.
    QTest::mouseClick(screen->topBar()->titleLabel(), Qt::LeftButton);
    ModalOverlay* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialogTexts(dialog).contains(QStringLiteral("Board name")));
    auto* field = dialog->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Enter the board name"));
    // Changed while the dialog is open: its texts follow the language live and are not fixed when
    // it is built. It also returns the app to Arabic for the tests after this one.
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("أدخل اسم السبورة"));
    dialog->closeWith();

    closeBoard();
    // Compares the full palette, so a single role left in the board's colours would show.
    EXPECT_EQ(QApplication::palette(), before) << "the app's own scheme is back";
    EXPECT_EQ(currentTheme().primary, appTheme().primary);
}

// Checks the fitted view with exact numbers, for a stored page that is not the first one and for
// an empty page.
TEST_F(BoardScreenTest, TheStoredPageIsFittedOnOpenAndAgainOnEveryPageChange) {
    const QString id = QStringLiteral("b_fit");
    BoardDocument document;
    document.id = id;
    document.modifiedAt = clock_.nowMicros();
    auto stroke = std::make_shared<Stroke>();
    stroke->id = QStringLiteral("s1");
    stroke->width = 10;
    stroke->points = {StrokePoint{0, 0, 1}, StrokePoint{1000, 500, 1}};
    // `pages` holds the pages after the first, whose strokes are in the document itself. The board
    // thus has three pages: index 0 and 1 are empty and index 2 has the stroke, which is why
    // `page` is 2.
    document.pages = {BoardPage{}, BoardPage{{stroke}, {}}};
    document.page = 2;
    runSync(local_.boards().saveBoard(document));

    BoardScreen* screen = open(id);
    // The fit needs the final viewport size, which the layout gives the canvas through events
    // after the screen is pushed.
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
    BoardController& c = screen->controller();
    EXPECT_EQ(c.currentPage(), 2);
    EXPECT_EQ(c.paint().viewportSize, QSizeF(1000, 800));
    // The stroke's middle (500, 250) lands in the middle of the viewport: 500 × 0.8824 + 58.8 =
    // 500 and 250 × 0.8824 + 179.4 = 400. The width is the tighter side, so it decides the zoom.
    EXPECT_NEAR(c.paint().zoom, 0.8824, 1e-4);
    EXPECT_NEAR(c.paint().panOffset.x(), 58.8, 0.05);
    EXPECT_NEAR(c.paint().panOffset.y(), 179.4, 0.05);

    // Moves the view well away first, so that the 1.0 below cannot be a leftover.
    c.zoomAbout({0, 0}, 3);
    c.selectPage(0);
    QApplication::processEvents();
    EXPECT_EQ(c.paint().zoom, 1.0) << "an empty page goes back to the origin";
    EXPECT_EQ(c.paint().panOffset, QPointF(0, 0));
    closeBoard();
}

// A board on this device with one stroke, and a newer cloud copy with two, in a fake cloud
// whose downloads wait until released.
class PullTest : public BoardScreenTest {
protected:
    // Runs from the origin to (to, to / 2), so strokes of different length need clearly different
    // zooms to fit.
    StrokePtr longStroke(const char* id, double to) {
        auto s = std::make_shared<Stroke>();
        s->id = QString::fromLatin1(id);
        s->width = 10;
        s->points = {StrokePoint{0, 0, 1}, StrokePoint{to, to / 2, 1}};
        return s;
    }
    BoardScreen* openWithNewerCloudCopy(const QString& id,
                                        std::chrono::milliseconds limit = 20000ms,
                                        BoardTool tool = BoardTool::pan) {
        // The order here matters: the local copy is saved and recorded as transferred, the newer
        // copy is put in the cloud with its download held, and only after the board has loaded
        // does a provider become active. That activation starts the pull, which then stands still
        // until release().
        BoardDocument local;
        local.id = id;
        local.modifiedAt = clock_.nowMicros();
        local.strokes = {longStroke("local", 300)};
        runSync(local_.boards().saveBoard(local));
        // This device's copy is the one it last transferred; the cloud's changed since.
        sync_.recordSyncMeta(id, QStringLiteral("google"), local.modifiedAt);
        BoardDocument newer = local;
        // The times are in microseconds, so the cloud copy is one second newer. With the local
        // copy recorded as transferred, that is a plain update and not a conflict.
        newer.modifiedAt += 1'000'000;
        newer.strokes = {longStroke("c1", 2000), longStroke("c2", 4000)};
        // A board is two cloud files: the content and a small meta file with its modification
        // time. Both must be there and agree for the pull.
        client_->files.insert(id + ".whiteboard.json", QString::fromUtf8(boardToJson(newer)));
        client_->files.insert(
            id + ".meta.json",
            QStringLiteral(R"({"modifiedAt":"%1"})").arg(formatIsoUtc(newer.modifiedAt)));
        cloud_->clients.insert(QStringLiteral("google"), client_);
        client_->hold(QStringLiteral("downloadText"));
        BoardScreen* screen = open(id);
        pump();
        // Checks the normal limit before the test's own replaces it. This has to happen before the
        // provider is set, because the pull begins then.
        EXPECT_EQ(screen->pullLimit, 20000ms);
        screen->pullLimit = limit;
        // A zoom that no fit of these strokes gives, so a later fit can be recognised.
        screen->controller().zoomAbout({0, 0}, 3);
        screen->controller().setTool(tool);
        cloud_->activeProvider.setValue(QStringLiteral("google"));
        // One waiting call means the pull has reached its download and is held there, so the test
        // starts from a known point.
        runUntil([this] { return client_->waitingCalls() == 1; });
        return screen;
    }
    void release() {
        // Holding is switched off before the waiting calls are let go, or a follow-up download
        // could be held again.
        client_->held.clear();
        client_->releaseHeld();
    }
    static QStringList strokeIds(const BoardController& c) {
        QStringList ids;
        for (const auto& s : c.currentPageStrokes().items()) {
            ids << s->id;
        }
        return ids;
    }
    void leave() {
        closeBoard();
        // Cleared after the board has closed, so that the screen is left with its provider still
        // active, as in normal use.
        cloud_->activeProvider.setValue(std::nullopt);
    }
    // Shared with cloud_->clients, so tests can look at the files and calls of the client that the
    // services use.
    std::shared_ptr<test::FakeCloudClient> client_ = std::make_shared<test::FakeCloudClient>();
};

// While the download runs, the board cannot be edited, since the copy that arrives replaces the
// strokes on it.
TEST_F(PullTest, ANewerCloudCopyIsShownFittedAndTheBoardIsReadOnlyMeanwhile) {
    BoardScreen* screen = openWithNewerCloudCopy(QStringLiteral("b_pull"));
    BoardController& c = screen->controller();
    EXPECT_TRUE(screen->pullRunning());
    EXPECT_TRUE(c.readOnly());
    release();
    runUntil([screen] { return !screen->pullRunning(); });
    EXPECT_EQ(strokeIds(c), (QStringList{"c1", "c2"}));
    EXPECT_FALSE(c.readOnly());
    const double fitted = c.paint().zoom;
    // The view stood at 3 before the pull, so a different zoom shows that it was changed; that a
    // second zoomToFit() leaves it alone shows that it was a fit.
    EXPECT_NE(fitted, 3.0);
    c.zoomToFit();
    EXPECT_DOUBLE_EQ(c.paint().zoom, fitted);
    leave();
}

// The limit bounds how long the screen waits, not how long the transfer may take. The two end
// separately here, and the board has to stay read-only until the second, or an edit of the old
// copy could be saved over the new one.
TEST_F(PullTest, ADownloadEndingAfterThePullLimitIsShownTooAndNeverSavedOver) {
    BoardScreen* screen = openWithNewerCloudCopy(QStringLiteral("b_pull_late"), 50ms);
    BoardController& c = screen->controller();
    // Exactly the limit passes in manual time, while the download is still held by the fake
    // client.
    timers_.advance(50ms);
    pump();
    EXPECT_FALSE(screen->pullRunning()) << "the wait has ended";
    EXPECT_TRUE(c.readOnly()) << "the transfer has not";
    EXPECT_EQ(strokeIds(c), (QStringList{"local"}));

    release();
    // Waits for the board to become writable, as pullRunning() has been false since the limit
    // passed and says nothing about the transfer.
    runUntil([&c] { return !c.readOnly(); });
    EXPECT_EQ(strokeIds(c), (QStringList{"c1", "c2"}));
    test::commitStroke(c, test::stroke("after"));
    advance(900ms);
    const std::optional<BoardDocument> saved = stored(QStringLiteral("b_pull_late"));
    ASSERT_TRUE(saved);
    // Two downloaded strokes and the new one. Had the edit gone onto the old local copy, there
    // would be two: "local" and "after".
    ASSERT_EQ(saved->strokes.size(), 3);
    EXPECT_EQ(saved->strokes.at(0)->id, QStringLiteral("c1"));
    EXPECT_EQ(saved->strokes.at(2)->id, QStringLiteral("after"));
    leave();
}

// Presenting and pulling are two separate reasons for being read-only; the board becomes writable
// when neither holds. The toggles end them in both orders.
TEST_F(PullTest, PresentingAndAPullEachKeepTheBoardReadOnly) {
    // Opened with the pen, because with the default pan tool the switch made by presenting could
    // not be seen.
    BoardScreen* screen =
        openWithNewerCloudCopy(QStringLiteral("b_pull_present"), 20000ms, BoardTool::pen);
    screen->togglePresentation();
    EXPECT_EQ(screen->controller().paint().currentTool, BoardTool::pan) << "so the mouse pans";
    EXPECT_TRUE(screen->controller().readOnly());
    screen->togglePresentation();
    EXPECT_TRUE(screen->controller().readOnly()) << "the pull still holds it after presenting";
    // Presenting again before the release, so that this time the pull is the first of the two to
    // end.
    screen->togglePresentation();
    release();
    runUntil([screen] { return !screen->pullRunning(); });
    // The downloaded copy is taken in during the presentation as well; only editing has to wait.
    EXPECT_EQ(strokeIds(screen->controller()), (QStringList{"c1", "c2"}));
    EXPECT_TRUE(screen->controller().readOnly());
    screen->togglePresentation();
    EXPECT_FALSE(screen->controller().readOnly());
    leave();
}

// An upload first looks at the cloud's meta file and holds back when that is not the state this
// device last transferred.
TEST_F(PullTest, TheSessionsUploadLeavesACloudCopyChangedElsewhereAndRetries) {
    const QString id = QStringLiteral("b_guarded");
    BoardDocument local;
    local.id = id;
    local.title = QStringLiteral("درس");
    local.modifiedAt = clock_.nowMicros();
    local.strokes = {longStroke("local", 300)};
    runSync(local_.boards().saveBoard(local));
    // No transfer is recorded for this board, unlike in openWithNewerCloudCopy(), so a meta file
    // in the cloud must come from elsewhere. Its time is older than the local one, so there is
    // nothing newer to pull either.
    const QString otherDevices = QStringLiteral(R"({"modifiedAt":"2020-01-01T00:00:00.000Z"})");
    client_->files.insert(id + ".meta.json", otherDevices);
    cloud_->clients.insert(QStringLiteral("google"), client_);
    cloud_->activeProvider.setValue(QStringLiteral("google"));  // before the board opens
    BoardScreen* screen = open(id);
    pump();

    test::commitStroke(screen->controller(), longStroke("edit", 500));
    // Two stages: the first advance writes the edit to the local file, the second gives the
    // session time to try the upload.
    advance(900ms);
    advance(15s);
    // Both the content and the meta file are checked, as overwriting either would damage the other
    // device's copy.
    EXPECT_FALSE(client_->calls.contains("uploadText " + id + ".whiteboard.json"));
    EXPECT_EQ(client_->files.value(id + ".meta.json"), otherDevices);
    EXPECT_EQ(cloud_->status.value(), SyncStatus::error);
    EXPECT_EQ(
        cloud_->lastError.value(),
        QStringLiteral("تغيّرت نسخة السبورة «درس» في السحابة على جهاز آخر، فلم تُرفع تغييراتك"));
    // The edit still counts as not uploaded, so it is not forgotten after the refusal.
    EXPECT_TRUE(screen->session().syncPending()) << "tried again after the retry delay";
    leave();
}

// The same request means two things: during a presentation it ends that, and otherwise it leaves
// the board. Hence closeBoard() at the end can pop the screen with a second one.
TEST_F(BoardScreenTest, BackWhilePresentingLeavesPresentationFirst) {
    BoardScreen* screen = open(QStringLiteral("b_present"));
    screen->togglePresentation();
    EXPECT_TRUE(screen->controller().readOnly());
    stack_->requestBack();
    QApplication::processEvents();
    EXPECT_FALSE(screen->presenting());
    EXPECT_FALSE(screen->controller().readOnly());
    EXPECT_EQ(stack_->currentScreen(), screen);
    closeBoard();
    EXPECT_EQ(stack_->depth(), 1);
}

// Three details that share one limited board: limited mode itself, tapping a stroke whose
// recording is gone, and the text given to the performance log.
TEST_F(BoardScreenTest, StrokeTapsPerfContextAndLimitedMode) {
    BoardScreen* screen = open(QStringLiteral("b_details"), /*limited=*/true);
    BoardController& c = screen->controller();
    EXPECT_TRUE(c.simpleMode());
    // An empty function stands for an action that is not offered, so the tool bar can leave out
    // its entry.
    EXPECT_FALSE(screen->boardView()->toolBar()->actions().audio) << "no recordings panel";

    Stroke tapped;
    // Names a recording that this board's folder does not have. The tap ends in a message and does
    // not try to play from 1200.
    tapped.rec = QStringLiteral("r_missing");
    tapped.at = 1200;
    screen->seekAudioToStroke(tapped);
    EXPECT_EQ(snack(), translate(u"تسجيل هذه الكتابة غير موجود على هذا الجهاز"));

    for (int i = 0; i < 3; ++i) {
        penStroke(screen, {100.0 + i * 50, 100}, {120.0 + i * 50, 200});
    }
    // Put straight into the page's list, past the editing methods, because only the count matters
    // here.
    c.currentPageElements().append(std::make_shared<TextElement>());
    c.setView(c.paint().panOffset, 1.25);
    ASSERT_TRUE(perfContext_);
    // Three pen strokes, one element and the zoom of 1.25 set above. The text is compared up to
    // "dpr=", as the pixel ratio depends on the machine.
    EXPECT_TRUE(perfContext_().startsWith(QStringLiteral("strokes=3 elements=1 scale=1.25 dpr=")))
        << perfContext_().toStdString();
    closeBoard();
    // The perf log may hold its provider longer than the screen lives, so the provider must notice
    // that and answer with an empty text.
    EXPECT_EQ(perfContext_(), QString()) << "the provider outlives the screen safely";
}

// The flag can change while the board is open, and the screen reacts within setValue(), with no
// event loop needed.
TEST_F(BoardScreenTest, TheAudioFlagTurningOffClosesTheRecordingsPanel) {
    BoardScreen* screen = open(QStringLiteral("b_audio"));
    ASSERT_TRUE(screen->boardView() && screen->boardView()->toolBar());
    EXPECT_TRUE(screen->boardView()->toolBar()->actions().audio)
        << "the voice-note row opens the recordings panel";
    screen->toggleAudioPanel();
    EXPECT_TRUE(screen->audioPanelOpen());
    audioFlag_.setValue(false);
    EXPECT_FALSE(screen->audioPanelOpen());
    // The toggle itself checks the flag, so a shortcut or an old menu entry cannot open the panel
    // either.
    screen->toggleAudioPanel();
    EXPECT_FALSE(screen->audioPanelOpen()) << "not offered while the flag is off";
    closeBoard();
    audioFlag_.setValue(true);  // no listener of a closed screen is left to run
}

TEST_F(BoardScreenTest, TheRecordingsPanelSitsBesideTheBoardAndGivesWayToPresenting) {
    // Recordings live in a folder named after the board id, each as a sound file named by its id
    // next to one index.json. They are written before opening, as the index is read then.
    const QString folder = audioRoot_.path() + QStringLiteral("/b_panel");
    test::writeFile(folder + QStringLiteral("/100.m4a"), "audio");
    test::writeFile(folder + QStringLiteral("/index.json"),
                    R"([{"id":"100","createdAt":100,"durationMs":4000}])");
    BoardScreen* screen = open(QStringLiteral("b_panel"));
    // Copied out of the tool bar so that the same action can be run again after the panel has been
    // closed.
    const std::function<void()> audio = screen->boardView()->toolBar()->actions().audio;
    ASSERT_TRUE(audio) << "the tool bar's audio action";
    audio();
    ASSERT_TRUE(screen->audioPanelOpen());
    AudioPanel* panel = screen->audioPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), screen);
    EXPECT_TRUE(panel->isVisible());
    // From x = 8 with a width of 320, the panel ends at 328. The pen stroke and the point (700,
    // 350) below therefore lie on the free part of the board.
    EXPECT_EQ(panel->pos(), QPoint(8, 64));
    EXPECT_EQ(panel->width(), 320);
    ASSERT_EQ(panel->rows().size(), 1);

    // The board keeps the keyboard and the pen beside the panel.
    screen->canvas()->setFocus();
    // The canvas has the focus before the click, so the check after it shows that pressing play
    // does not take the keyboard away.
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, screen->canvas());
    QTest::mouseClick(panel->rows().first().play, Qt::LeftButton);
    EXPECT_EQ(screen->recordings().playingId(), u"100");
    EXPECT_EQ(QApplication::focusWidget(), focused);
    penStroke(screen, {600, 300}, {800, 400});
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 1);
    EXPECT_EQ(screen->childAt(QPoint(700, 350)), screen->canvas());
    // childAt() gives the deepest widget at the point, which may be a row or label inside the
    // panel, so descendants are accepted too.
    QWidget* hit = screen->childAt(panel->geometry().center());
    EXPECT_TRUE(hit == panel || panel->isAncestorOf(hit)) << "the panel takes its own input";

    // Presenting removes the panel widget but leaves it marked open, which is how it comes back
    // afterwards.
    screen->togglePresentation();
    EXPECT_EQ(screen->audioPanel(), nullptr);
    EXPECT_TRUE(screen->audioPanelOpen());
    screen->togglePresentation();
    // Fetched anew: the earlier pointer belongs to the panel that presenting removed.
    panel = screen->audioPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->pos(), QPoint(8, 64));
    EXPECT_TRUE(panel->rows().first().slider->isVisible()) << "the loaded recording as it was";

    // Unlike presenting, the close button ends the open state and stops the playback. A running
    // recording is treated differently, as the next test shows.
    QTest::mouseClick(panel->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(screen->audioPanelOpen());
    EXPECT_EQ(screen->audioPanel(), nullptr);
    EXPECT_EQ(screen->recordings().playingId(), std::nullopt) << "closing stops playback";
    audio();
    EXPECT_NE(screen->audioPanel(), nullptr);
    closeBoard();
}

// The recording belongs to the screen's controller and not to the panel, so closing the panel does
// not end it. Turning the flag off does, but what was recorded is kept.
TEST_F(BoardScreenTest, ARecordingOutlivesItsPanelAndTheAudioFlagTurningOffKeepsIt) {
    BoardScreen* screen = open(QStringLiteral("b_flag"));
    screen->toggleAudioPanel();
    QTest::mouseClick(screen->audioPanel()->recordButton(), Qt::LeftButton);
    // Recording asks for consent first; nothing is recorded before this button is pressed.
    ASSERT_TRUE(clickDialogButton(translate(u"أوافق وأبدأ التسجيل")));
    RecordingsController& recordings = screen->recordings();
    ASSERT_TRUE(recordings.recording());
    // Copied now, because the id is needed after the recording has stopped.
    const QString id = *recordings.recordingId();
    // The scripted recorder reports captured sound. Without such a report the recording would
    // count as silent and be thrown away on stopping.
    Q_EMIT audio_.recorder()->durationChanged(1500);
    advance(1500ms);

    // Closed, the panel leaves the recording running; opened again, it shows it.
    QTest::mouseClick(screen->audioPanel()->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(recordings.recording());
    screen->toggleAudioPanel();
    ASSERT_NE(screen->audioPanel(), nullptr);
    EXPECT_TRUE(screen->audioPanel()->stopButton()->isVisible());
    // Whole seconds are shown, rounded down, so 1500 ms gives 00:01.
    EXPECT_EQ(screen->audioPanel()->recordingLabel()->text(),
              translate(u"جارٍ التسجيل") + QStringLiteral("  00:01"));

    // The recording is stopped and finished as if by the user, not cut off: the index below lists
    // it without the "unfinished" mark.
    audioFlag_.setValue(false);
    // Lets a panel that was given to deleteLater() go before the pointers are checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(recordings.recording());
    EXPECT_FALSE(screen->audioPanelOpen());
    EXPECT_EQ(screen->audioPanel(), nullptr);
    EXPECT_FALSE(screen->boardView()->toolBar()->actions().audio) << "the add menu's row goes";
    const QByteArray index =
        test::readFile(audioRoot_.path() + QStringLiteral("/b_flag/index.json"));
    EXPECT_TRUE(index.contains(id.toUtf8())) << index.toStdString();
    EXPECT_FALSE(index.contains("unfinished")) << index.toStdString();

    audioFlag_.setValue(true);
    // The tool bar follows the flag in both directions while the board stays open.
    EXPECT_TRUE(screen->boardView()->toolBar()->actions().audio);
    closeBoard();
}

// A recording that never had sound is reported when it stops, and the strokes written over
// it let go of it on every page, as no step of the user's: undo takes back the pen strokes,
// redo puts them back, and neither brings the lost recording back. A board closed during one
// saves its strokes without it.
TEST_F(BoardScreenTest, ARecordingWithoutSoundIsReportedAndItsStrokesLetGoOfIt) {
    const QString boardId = QStringLiteral("b_silent");
    BoardScreen* screen = open(boardId);
    BoardController& c = screen->controller();
    RecordingsController& recordings = screen->recordings();
    screen->toggleAudioPanel();
    // Asserted, because audio_.recorder() is used from here on and needs a recorder to exist.
    ASSERT_EQ(audio_.recordersCreated, 1) << "the microphone opens with the panel";
    EXPECT_EQ(audio_.recorder()->prepareCalls, 1);
    // Goes the user's way through the button and the consent dialog each time, and gives the id of
    // the new recording.
    const auto record = [&] {
        QTest::mouseClick(screen->audioPanel()->recordButton(), Qt::LeftButton);
        EXPECT_TRUE(clickDialogButton(translate(u"أوافق وأبدأ التسجيل")));
        EXPECT_TRUE(recordings.recording());
        return recordings.recordingId().value_or(QString());
    };
    // The recording id of each stroke on the current page, in drawing order, with an empty string
    // for a stroke that has none.
    const auto recs = [&c] {
        QStringList ids;
        for (const StrokePtr& stroke : c.currentPageStrokes().items()) {
            ids << stroke->rec.value_or(QString());
        }
        return ids;
    };

    // A kept recording: its stroke plays from the audio captured when it began.
    const QString kept = record();
    // This report makes the recording a kept one, and its 700 is what the next stroke takes as its
    // time within the sound.
    Q_EMIT audio_.recorder()->durationChanged(700);
    penStroke(screen, {100, 100}, {200, 150});
    QTest::mouseClick(screen->audioPanel()->stopButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(recordings.findRecording(kept));
    EXPECT_EQ(c.currentPageStrokes().at(0)->at, 700);

    // No duration is reported for this one, so on stopping it counts as having had no sound.
    const QString silent = record();
    penStroke(screen, {100, 300}, {200, 350});
    // A second page, so that strokes on a page not shown at the stop must be cleaned up as well.
    c.addPageAfterCurrent();
    penStroke(screen, {100, 100}, {200, 150});
    EXPECT_EQ(recs(), QStringList{silent});
    // The undo depth is noted for both pages, since the clean-up touches both and must add a step
    // to neither.
    const int undoBefore = c.undoDepth();
    const std::size_t firstPageUndoBefore = c.editorPages().front()->undoStack.size();
    QTest::mouseClick(screen->audioPanel()->stopButton(), Qt::LeftButton);
    QApplication::processEvents();
    // The recording is dropped, and the strokes that named it lose the reference but stay on the
    // page.
    EXPECT_FALSE(recordings.findRecording(silent));
    EXPECT_EQ(snack(), translate(u"لم يصل أي صوت من الميكروفون، فلم يُحفظ التسجيل"));
    EXPECT_EQ(recs(), QStringList{QString()});
    EXPECT_EQ(c.undoDepth(), undoBefore) << "not an edit of the user's";
    EXPECT_EQ(c.editorPages().front()->undoStack.size(), firstPageUndoBefore);
    // If the clean-up had been an undo step, this would bring the reference back and leave the
    // stroke in place.
    c.undo();
    EXPECT_EQ(recs(), QStringList{}) << "the pen stroke is what undo takes back";
    // The stroke held by the undo history was cleaned too, or redo would put it back with the lost
    // recording.
    c.redo();
    EXPECT_EQ(recs(), QStringList{QString()});
    c.selectPage(0);
    EXPECT_EQ(recs(), (QStringList{kept, QString()})) << "only the lost one is let go";
    // History entries keep their own state of the page, so they are checked separately; passing
    // nullopt afterwards ends the preview.
    c.previewHistory(int(c.currentHistory().size()) - 1);
    EXPECT_EQ(recs(), (QStringList{kept, QString()})) << "nor does a history entry";
    c.previewHistory(std::nullopt);
    c.undo();
    c.redo();
    EXPECT_EQ(recs(), (QStringList{kept, QString()}));
    // Back to the second page, where the stroke drawn before closing is expected in the file.
    c.selectPage(1);

    // Closed while a recording without sound runs.
    record();
    // Drawn while the silent recording is still running, so closing has to settle the recording
    // before the final save writes this stroke.
    penStroke(screen, {300, 300}, {400, 350});
    closeBoard();
    const std::optional<BoardDocument> saved = stored(boardId);
    ASSERT_TRUE(saved);
    // One entry for a board of two pages, because the first page is stored in the document itself.
    // The entry holds the second page's earlier stroke and the one just drawn.
    ASSERT_EQ(saved->pages.size(), 1);
    ASSERT_EQ(saved->pages[0].strokes.size(), 2);
    EXPECT_EQ(saved->pages[0].strokes[1]->rec, std::nullopt);
}

TEST_F(BoardScreenTest, TheTopBarFollowsUndoRedoSavingAndPages) {
    BoardScreen* screen = open(QStringLiteral("b_top_bar"));
    BoardTopBar* bar = screen->topBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->undoButton()->isEnabled()) << "a fresh page has nothing to undo";
    EXPECT_FALSE(bar->redoButton()->isEnabled());
    // The most opaque pixel of an arrow: the border colour while disabled, navy once enabled.
    auto arrowColour = [](const QToolButton* button) {
        // Edge pixels are partly transparent and mix colours, so the pixel with the highest alpha
        // is the one that shows the real colour.
        const QImage image = button->icon().pixmap(QSize(20, 20)).toImage();
        QColor strongest(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > strongest.alpha()) {
                    strongest = c;
                }
            }
        }
        return strongest.rgba();
    };
    // Read from the drawn icon, as an arrow could keep its old colour although the button's
    // enabled state is right.
    EXPECT_EQ(arrowColour(bar->undoButton()), 0xFFD2D9E6u);
    EXPECT_EQ(arrowColour(bar->redoButton()), 0xFFD2D9E6u);
    // isVisibleTo() asks whether the chip itself is hidden, whatever the state of the window
    // around it.
    EXPECT_FALSE(bar->pageChip()->isVisibleTo(bar)) << "no chip on a one-page board";
    EXPECT_EQ(bar->savedLabel()->text(), QStringLiteral("محفوظ"));

    penStroke(screen, {100, 100}, {300, 200});
    EXPECT_TRUE(bar->undoButton()->isEnabled());
    EXPECT_EQ(arrowColour(bar->undoButton()), 0xFF14213Du);
    EXPECT_EQ(bar->savedLabel()->text(), QStringLiteral("جارٍ الحفظ"));
    // A changed label text asks for a new layout through events, so the bar has its new size only
    // after they have run.
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
    EXPECT_EQ(bar->size(), bar->sizeHint()) << "the bar grows with its longer text";
    advance(900ms);
    EXPECT_EQ(bar->savedLabel()->text(), QStringLiteral("محفوظ"));

    // The keyboard: Ctrl+Z undoes, Ctrl+Shift+Z does nothing, Ctrl+Y redoes.
    QWidget* focus = screen->canvas();
    // Tried first, while there is a stroke to lose: if Shift were ignored, this would undo it.
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 1);
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 0);
    EXPECT_FALSE(bar->undoButton()->isEnabled());
    EXPECT_TRUE(bar->redoButton()->isEnabled());
    // The buttons and the keys lead to the same undo history, so redo here brings back what Ctrl+Z
    // took away.
    bar->redoButton()->click();
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 1);
    bar->undoButton()->click();
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 0);

    screen->controller().addPageAfterCurrent();
    EXPECT_TRUE(bar->pageChip()->isVisibleTo(bar));
    EXPECT_EQ(bar->pageChip()->text(), QStringLiteral("2 / 2"));
    // Forced left to right, as in the Arabic interface the two numbers could otherwise swap
    // places.
    EXPECT_EQ(bar->pageChip()->layoutDirection(), Qt::LeftToRight);
    QTest::keyClick(focus, Qt::Key_PageUp);
    EXPECT_EQ(bar->pageChip()->text(), QStringLiteral("1 / 2"));
    // At the first page the key has no page to go to and must not wrap round to the last.
    QTest::keyClick(focus, Qt::Key_PageUp);
    EXPECT_EQ(screen->controller().currentPage(), 0) << "Page Up on the first page does nothing";

    bar->pageChip()->click();
    ASSERT_NE(screen->pagesPanel(), nullptr);
    EXPECT_TRUE(screen->pagesPanelOpen());
    // The chip is a toggle: the second click closes the panel that the first one opened.
    bar->pageChip()->click();
    EXPECT_FALSE(screen->pagesPanelOpen());
    closeBoard();
}

// Also checks that a refused name leaves no trace and that an unchanged name still counts as an
// edit.
TEST_F(BoardScreenTest, RenamingTrimsAndTheTitleWidthFollowsTheScreen) {
    BoardScreen* screen = open(QStringLiteral("b_rename"));
    BoardSession& session = screen->session();
    // Trimming comes before the check for an empty name, so three spaces are refused and the
    // default title stays.
    EXPECT_FALSE(renameBoard(session, QStringLiteral("   ")));
    EXPECT_EQ(session.title.value(), QStringLiteral("بدون عنوان"));
    EXPECT_TRUE(session.saved.value()) << "an empty name changes nothing";
    EXPECT_TRUE(renameBoard(session, QStringLiteral("  خطة الأسبوع ")));
    EXPECT_EQ(session.title.value(), QStringLiteral("خطة الأسبوع"));
    EXPECT_FALSE(session.saved.value());

    // The step is at a screen width of 600: 599 still gives the narrow limit and 600 already the
    // wide one.
    EXPECT_EQ(titleMaxWidth(599), 110);
    EXPECT_EQ(titleMaxWidth(600), 200);
    screen->topBar()->setScreenWidth(599);
    EXPECT_EQ(screen->topBar()->titleLabel()->maximumWidth(), 110);
    screen->topBar()->setScreenWidth(600);
    EXPECT_EQ(screen->topBar()->titleLabel()->maximumWidth(), 200);
    // A long title is cut with an ellipsis within its box, not clipped.
    EXPECT_TRUE(
        renameBoard(session, QStringLiteral("ملاحظات اجتماع فريق التصميم الأسبوعي الطويل جداً")));
    QLabel* title = screen->topBar()->titleLabel();
    // The label's text itself is shortened, so the full name has to be taken from session.title
    // and not from the label.
    EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
    // Measured with the label's own font against the wide limit of 200 that was set last.
    EXPECT_LE(QFontMetrics(title->font()).horizontalAdvance(title->text()), 200);
    EXPECT_TRUE(renameBoard(session, QStringLiteral("خطة الأسبوع")));
    // Saves the earlier renames first, so that the unsaved state checked below can come only from
    // the repeated name.
    advance(900ms);
    ASSERT_TRUE(session.saved.value());
    EXPECT_TRUE(renameBoard(session, QStringLiteral("خطة الأسبوع")))
        << "the same name is saved too";
    EXPECT_FALSE(session.saved.value());
    closeBoard();
    // The closing save writes the title, trimmed and without the ellipsis.
    EXPECT_EQ(stored(QStringLiteral("b_rename"))->title, QStringLiteral("خطة الأسبوع"));
}

// The menu is built anew on each call, so a hook set a moment earlier is already taken into
// account. Dividers become "-", which makes their places comparable too.
QString menuIds(const BoardScreen& screen) {
    QStringList ids;
    for (const BoardMenuEntry& entry : screen.buildBoardMenu()) {
        ids << (entry.kind == BoardMenuEntry::Kind::divider ? QStringLiteral("-") : entry.id);
    }
    return ids.join(u',');
}

TEST_F(BoardScreenTest, ALimitedBoardShowsItsBadgeAndIgnoresTitleTaps) {
    BoardScreen* screen = open(QStringLiteral("b_limited"), /*limited=*/true);
    BoardTopBar* bar = screen->topBar();
    ASSERT_NE(bar->limitedBadge(), nullptr);
    EXPECT_EQ(bar->limitedBadge()->text(), QStringLiteral("قلم وممحاة فقط"));
    QTest::mouseClick(bar->titleLabel(), Qt::LeftButton);
    QApplication::processEvents();
    // Looked for in two ways, from the bar and through the whole window, so a dialog with another
    // parent would be found as well.
    EXPECT_EQ(ModalOverlay::of(bar), nullptr);
    EXPECT_EQ(window_.findChildren<ModalOverlay*>().size(), 0) << "no rename dialog";
    screen->settingsScreen = [](CloudSyncService&, std::shared_ptr<BoardController>,
                                std::shared_ptr<BoardSession>, bool) { return new QWidget; };
    screen->boardTour = [](QWidget*, std::function<void()>) { return new QWidget; };
    screen->exportCurrentBoard = [](bool) {};
    // All three hooks are set, yet only settings appears: limited mode leaves out sharing and the
    // tour even when they are available, and the layers entry with them.
    EXPECT_EQ(menuIds(*screen), QStringLiteral("present,timeline,background,-,ui,pen,settings"));
    closeBoard();
}

// Entries that depend on a hook appear only once the hook is set: the first list has no share,
// tour or settings, the second has all three.
TEST_F(BoardScreenTest, TheMenuOffersTheHandedInActionsAndRunsThem) {
    BoardScreen* screen = open(QStringLiteral("b_menu_hooks"));
    EXPECT_EQ(menuIds(*screen), QStringLiteral("present,-,layers,timeline,background,-,ui,pen"));
    QList<bool> exports;
    int tours = 0;
    // A single hook serves both exports; its argument tells a PDF (true) from an image (false).
    screen->exportCurrentBoard = [&exports](bool pdf) { exports << pdf; };
    screen->settingsScreen = [](CloudSyncService&, std::shared_ptr<BoardController>,
                                std::shared_ptr<BoardSession>, bool) { return new QWidget; };
    screen->boardTour = [&tours](QWidget* parent, std::function<void()>) {
        ++tours;
        return new QWidget(parent);
    };
    EXPECT_EQ(menuIds(*screen),
              QStringLiteral("share,present,-,layers,timeline,background,-,ui,pen,tour,settings"));

    screen->boardMenuAction(QStringLiteral("exportImage"));
    screen->boardMenuAction(QStringLiteral("exportPdf"));
    // An unknown id is ignored, which the exports list shows by holding two entries and not three.
    screen->boardMenuAction(QStringLiteral("no such id"));
    EXPECT_EQ(exports, (QList<bool>{false, true}));

    // The pages panel is opened first so that the tour has something to close before it covers the
    // board.
    screen->togglePagesPanel();
    ASSERT_TRUE(screen->pagesPanelOpen());
    screen->boardMenuAction(QStringLiteral("tour"));
    EXPECT_FALSE(screen->pagesPanelOpen());
    EXPECT_TRUE(screen->tourVisible());
    EXPECT_EQ(tours, 1);
    ASSERT_NE(screen->tourOverlay(), nullptr);
    closeBoard();
}

// The cloud's announcement is told by the screen shown, once.
TEST_F(BoardScreenTest, TheBoardScreenTellsTheCloudsAnnouncementsWhileItShows) {
    const QString waiting = QStringLiteral("تغيّرت نسخة السحابة من «الجبر» على جهاز آخر");
    // Set before the board opens, so the screen has to pick up an announcement that is already
    // waiting and not just later changes.
    cloud_->announcement.setValue(waiting);
    open(QStringLiteral("b_told"));
    // The helper is given the cloud, the stack, the messages and the timers, so it can watch the
    // same announcement across screens and over time.
    test::expectAnnouncementsToldOnceWhileShown(*cloud_, *stack_, host_->messages(), timers_,
                                                waiting);
    closeBoard();
}

}  // namespace
}  // namespace velnor
