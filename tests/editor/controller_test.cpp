/*
 * Drives one board controller through its pages, view, layers, assets, read-only state, undo,
 * history and age texts. The fixture supplies the controller and a clock that moves only when a
 * test advances it, so merging of history entries and age texts can be checked exactly. Three
 * counters listen to separate notifiers: the controller itself, content edits and page switches,
 * which lets a test tell a redraw from a change that has to be saved. Page order is compared as a
 * string, with one letter per page. The error sink and the interface language outlive a test, so
 * the tests that change them put them back.
 */
#include "editor/board_controller.h"

#include "base/error_sink.h"
#include "base/translation.h"
#include "editor/eraser_tool.h"
#include "model/board_json.h"
#include "support/editor_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velnor {
namespace {

using namespace std::chrono_literals;

using test::stroke;

// At 100 by 50 and unrotated, the middle of the right side is (x + 100, y + 25), the point the
// re-anchoring test expects for a connector bound there.
std::shared_ptr<ShapeElement> wideShapeAt(const char* id, double x, double y) {
    auto e = std::make_shared<ShapeElement>();
    e->id = QString::fromLatin1(id);
    e->x = x;
    e->y = y;
    e->width = 100;
    e->height = 50;
    return e;
}

// A controller over manual time, with counters for its notifications and session hooks.
class ControllerTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // The base part is built before this body runs, so anything raised while the controller was
    // being set up is not counted.
    ControllerTest() {
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
        QObject::connect(&controller_.contentEdits(), &Notifier::changed,
                         [this] { ++contentChanges_; });
        QObject::connect(&controller_.pageSwitches(), &Notifier::changed,
                         [this] { ++pageChanges_; });
    }

    // Pages named by the id of their one stroke, in order.
    void makePages(std::initializer_list<const char*> names, int current = 0) {
        test::makePages(controller_, names, current);
    }
    QString pages() { return test::pageNames(controller_); }
    // Taking one character at the page index works only while each page name is a single
    // character; a page without a stroke counts as "_".
    QString current() { return pages().mid(controller_.currentPage(), 1); }

    // Draws a stroke on the current page and records it, as ink capture does.
    void draw(const char* id) { test::commitStroke(controller_, stroke(id)); }

    // The counters only grow, so a test that needs a fresh count sets them to zero or remembers
    // the earlier value first.
    int notifications_ = 0;
    int contentChanges_ = 0;
    int pageChanges_ = 0;
};

TEST_F(ControllerTest, ANewControllerHasOnePageWithItsStartingSnapshot) {
    EXPECT_EQ(controller_.pageCount(), 1);
    EXPECT_EQ(controller_.editorPages()[0]->id, 0);
    EXPECT_EQ(controller_.nextPageId(), 1);
    EXPECT_EQ(controller_.currentHistory().size(), 1);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pan);
    EXPECT_EQ(controller_.lastInkTool(), BoardTool::pen);
    EXPECT_EQ(controller_.paint().zoom, 1.0);
    EXPECT_EQ(controller_.eraser().eraserSize, 18.0);
    EXPECT_EQ(controller_.paint().currentEraserRadius, 18.0);
    EXPECT_EQ(controller_.paint().paperColour, Argb(0xFFFFFFFF));
    EXPECT_EQ(controller_.presets().at(BoardTool::highlighter).colour, Argb(0xFFFFEB3B));
    EXPECT_EQ(controller_.presets().at(BoardTool::brush).style, StrokeStyle::softBrush);
}

// Choosing the brush and then the lasso leaves two tools that simple mode lacks, one current and
// one remembered for ink. Both have to be replaced: pan becomes current and the pen becomes the
// ink tool.
TEST_F(ControllerTest, SimpleModeKeepsOnlyPanPenAndEraser) {
    controller_.setTool(BoardTool::brush);
    controller_.setTool(BoardTool::lasso);
    ASSERT_EQ(controller_.lastInkTool(), BoardTool::brush);
    controller_.setSimpleMode(true);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pan);
    EXPECT_EQ(controller_.lastInkTool(), BoardTool::pen);
    controller_.setTool(BoardTool::eraser);
    controller_.setSimpleMode(true);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);
    // Leaving simple mode does not bring back the tools it replaced; the eraser chosen meanwhile
    // stays.
    controller_.setSimpleMode(false);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);
}

TEST_F(ControllerTest, PageOperationsKeepTheRightPageCurrent) {
    makePages({"A", "B", "C", "D"}, 1);
    // With B current at index 1, the blank page goes in at index 2 and becomes the current one.
    controller_.addPageAfterCurrent();
    EXPECT_EQ(pages(), u"AB_CD"_qs);
    EXPECT_EQ(controller_.currentPage(), 2);
    EXPECT_EQ(controller_.currentHistory().size(), 1) << "a page shown first gets an entry";

    // The target index counts positions after the page has been taken out: moving 0 to 2 turns ABC
    // into BCA. The current page is followed by identity, not by index, so B stays current while
    // its index drops from 1 to 0.
    struct Move {
        const char* name;
        int current, from, to;
        const char16_t* pages;
        const char16_t* currentName;
    };
    const Move moves[] = {
        {"to the end", 1, 0, 2, u"BCA", u"B"},
        {"beyond the end is clamped", 1, 0, 9, u"BCA", u"B"},
        {"onto itself", 0, 2, 2, u"ABC", u"A"},
        {"from outside", 0, 3, 0, u"ABC", u"A"},
        {"backwards", 2, 2, 0, u"CAB", u"C"},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        makePages({"A", "B", "C"}, m.current);
        controller_.movePage(m.from, m.to);
        EXPECT_EQ(pages(), QString::fromUtf16(m.pages));
        EXPECT_EQ(current(), QString::fromUtf16(m.currentName));
    }

    // Deleting a page before the current one shifts the index: with C current at 2, removing A
    // leaves C current at 1. Deleting the current last page falls back to the page before it.
    struct Delete {
        const char* name;
        int current, index;
        const char16_t* pages;
        const char16_t* currentName;
    };
    const Delete deletes[] = {
        {"the current last page", 2, 2, u"AB", u"B"},
        {"a page before the current one", 2, 0, u"BC", u"C"},
        {"a page after the current one", 0, 2, u"AB", u"A"},
        {"outside the pages", 1, 5, u"ABC", u"B"},
    };
    for (const Delete& d : deletes) {
        SCOPED_TRACE(d.name);
        makePages({"A", "B", "C"}, d.current);
        controller_.deletePage(d.index);
        EXPECT_EQ(pages(), QString::fromUtf16(d.pages));
        EXPECT_EQ(current(), QString::fromUtf16(d.currentName));
    }
    makePages({"A"});
    controller_.deletePage(0);
    EXPECT_EQ(pages(), u"A"_qs) << "the only page stays";
}

TEST_F(ControllerTest, ReplacingThePagesRefusesNoPagesOrACurrentPageOutsideThem) {
    makePages({"A", "B"}, 1);
    QStringList reports;
    // The sink is shared by the whole process and this one writes to a local list, so it must be
    // replaced before the list goes out of scope.
    const ErrorSink previous =
        setErrorSink([&](const CapturedError& report) { reports << report.kind; });
    struct Row {
        const char* name;
        int count;
        int current;
    };
    // Two pages allow the indexes 0 and 1, so -1 and 2 are the nearest refused values on either
    // side. With no pages even 0 is out of range.
    const Row rows[] = {{"no pages", 0, 0}, {"current below", 2, -1}, {"current past", 2, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::unique_ptr<EditorPage>> made;
        for (int i = 0; i < row.count; ++i) {
            made.push_back(controller_.newEditorPage());
        }
        controller_.replacePages(std::move(made), row.current);
        EXPECT_EQ(pages(), u"AB"_qs);
        EXPECT_EQ(controller_.currentPage(), 1);
    }
    setErrorSink(previous);
    // One report for each of the three refused calls.
    EXPECT_EQ(reports, QStringList(3, u"check"_qs));
}

// A zoom beyond a limit is clamped and the pan still applies, while zero or NaN refuses the whole
// call, pan included. NaN needs its own check because it compares false with both limits and would
// pass through an ordinary clamp.
TEST_F(ControllerTest, SetViewKeepsTheZoomInItsRange) {
    struct Row {
        const char* name;
        double zoom;
        bool moves;
        double expected;
    };
    const Row rows[] = {
        {"inside", 2.5, true, 2.5},
        {"too far in", 1000, true, BoardController::maxZoom},
        {"too far out", 0.001, true, BoardController::minZoom},
        {"zero leaves the view", 0, false, 1.25},
        {"NaN leaves the view", std::nan(""), false, 1.25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A known view before each row shows whether the second call changed the pan, the zoom or
        // neither.
        controller_.setView(QPointF(8, 9), 1.25);
        controller_.setView(QPointF(4, 4), row.zoom);
        EXPECT_EQ(controller_.paint().zoom, row.expected);
        EXPECT_EQ(controller_.paint().panOffset, row.moves ? QPointF(4, 4) : QPointF(8, 9));
    }
}

TEST_F(ControllerTest, ALockedLayerTakesNoInkUntilUnlocked) {
    controller_.setActiveLayer(2);
    controller_.setLayerLocked(2, true);
    // The second locked layer would reveal an unlock that clears the whole set instead of one
    // entry.
    controller_.setLayerLocked(3, true);
    EXPECT_FALSE(controller_.canDrawOnLayer(2));
    controller_.setLayerLocked(2, false);
    EXPECT_TRUE(controller_.canDrawOnLayer(2));
    EXPECT_EQ(controller_.lockedLayers(), QSet<int>{3}) << "the other layer stays locked";
    controller_.setTool(BoardTool::pen);
    // A press and release without a move still leaves one stroke, a dot.
    controller_.handlePointerDown(QPointF(10, 10), 0.5);
    controller_.handlePointerUp();
    ASSERT_EQ(controller_.currentPageStrokes().size(), 1);
    EXPECT_EQ(controller_.currentPageStrokes().at(0)->ly, 2) << "on the active layer";
}

TEST_F(ControllerTest, ATouchedAssetKeepsItsBytesOnlyUntilWritten) {
    controller_.touchAsset(u"a.png"_qs, QByteArray("bytes"));
    controller_.touchAsset(u"b.png"_qs);
    EXPECT_EQ(controller_.touchedAssetNames(), (QSet<QString>{u"a.png"_qs, u"b.png"_qs}));
    EXPECT_EQ(controller_.unwrittenAssetBytes(u"a.png"_qs), QByteArray("bytes"));
    // An asset touched by name alone is listed but gives no value, which differs from an empty
    // byte array.
    EXPECT_EQ(controller_.unwrittenAssetBytes(u"b.png"_qs), std::nullopt);
}

TEST_F(ControllerTest, SelectingAPageNeverTriggersTheAutosave) {
    makePages({"A", "B", "C"});
    const int before = notifications_;
    // Page 0 is already current, and -1 and 3 lie just outside the three pages.
    for (int index : {0, -1, 3}) {
        controller_.selectPage(index);
    }
    EXPECT_EQ(notifications_, before) << "nothing happens and nothing is notified";
    controller_.selectPage(2);
    EXPECT_EQ(current(), u"C"_qs);
    EXPECT_EQ(pageChanges_, 1);
    EXPECT_EQ(contentChanges_, 0);
}

// The content counter is not reset here, so it also shows that the refused edits do not report a
// change to save.
TEST_F(ControllerTest, ReadOnlyRefusesPageEditsButNotBrowsing) {
    makePages({"A", "B", "C"});
    controller_.setReadOnly(true);
    controller_.addPageAfterCurrent();
    controller_.movePage(0, 2);
    controller_.deletePage(1);
    EXPECT_EQ(pages(), u"ABC"_qs);
    controller_.selectPage(1);
    EXPECT_EQ(current(), u"B"_qs);
    EXPECT_EQ(contentChanges_, 0);
}

// Presenting sends every pen event to a read-only board: a refused press must not make its
// moves and release redraw the whole board.
TEST_F(ControllerTest, APressRefusedWhileReadOnlyOrPreviewingNotifiesNothingAfter) {
    controller_.setTool(BoardTool::pen);
    draw("s1");
    controller_.takeHistorySnapshot(true);
    for (const bool preview : {false, true}) {
        if (preview) {
            controller_.previewHistory(0);
        } else {
            controller_.setReadOnly(true);
        }
        // Entering either state may itself notify, so counting starts only with the press.
        notifications_ = 0;
        controller_.handlePointerDown({10, 10}, 0.5);
        for (int i = 1; i <= 5; ++i) {
            controller_.handlePointerMove({10.0 + i * 20, 10}, 0.5);
        }
        controller_.handlePointerUp();
        EXPECT_EQ(notifications_, 0) << (preview ? "previewing" : "read-only");
        EXPECT_FALSE(controller_.paint().strokeInProgress);
        // Both states are left on each pass, whichever was entered, so the next pass starts from
        // an editable live page.
        controller_.setReadOnly(false);
        controller_.exitHistoryPreview();
    }
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1);
}

// After the undo, one step can be undone and one redone. The new stroke makes the undo depth 2 and
// drops the redo step.
TEST_F(ControllerTest, PushUndoRecordsClearsRedoAndTellsTheSessionOnce) {
    draw("s1");
    draw("r");
    controller_.undo();
    ASSERT_TRUE(controller_.canRedo());
    const int historyBefore = controller_.currentHistory().size();
    contentChanges_ = 0;
    // Twenty seconds is past the span in which edits merge, so the next stroke gets its own
    // history entry.
    clock_.advanceMicros(20'000'000);
    draw("s2");
    EXPECT_EQ(controller_.undoDepth(), 2);
    EXPECT_FALSE(controller_.canRedo());
    EXPECT_EQ(controller_.currentHistory().size(), historyBefore + 1);
    EXPECT_EQ(contentChanges_, 1);
}

TEST_F(ControllerTest, PushUndoReanchorsConnectorsBoundToAMovedShape) {
    auto box = wideShapeAt("sh", 0, 0);
    auto connector = std::make_shared<ConnectorElement>(
        u"cn"_qs, ConnectorEnd{50, 25, u"sh"_qs, ConnectorAnchor::right}, ConnectorEnd{400, 300});
    controller_.currentPageElements() = {box, connector};

    // Move the shape and record the change.
    ShapeElement before = *box;
    box->x = 200;
    box->y = 100;
    // The move has already been made; pushing the command records it and then brings the bound
    // connector ends up to date.
    controller_.pushUndo(std::make_unique<ChangeElementCommand>(before, *box));
    const auto& c = static_cast<const ConnectorElement&>(*controller_.currentPageElements()[1]);
    EXPECT_EQ(QPointF(c.start.x, c.start.y), QPointF(300, 125))
        << "the right side of the moved shape";
    EXPECT_EQ(c.start.target, u"sh"_qs);
    // The box spans the new start (300, 125) and the free end (400, 300), hence 100 by 175.
    EXPECT_EQ(QRectF(c.x, c.y, c.width, c.height), QRectF(300, 125, 100, 175));

    // Deleted target: the end stays put and keeps its target.
    controller_.currentPageElements().removeAt(0);
    // An unrelated command is enough to run the re-anchoring again, this time with the target
    // gone.
    controller_.pushUndo(std::make_unique<AddStrokeCommand>(stroke("x")));
    EXPECT_EQ(QPointF(c.start.x, c.start.y), QPointF(300, 125));
    EXPECT_EQ(c.start.target, u"sh"_qs);
}

// A recording that is not kept is nobody's edit: it adds no undo step, and no undo, redo or
// history entry brings it back, even when it goes while an earlier version is shown.
TEST_F(ControllerTest, ARecordingNotKeptStaysForgottenByUndoRedoAndHistory) {
    const auto recorded = [](const char* id) {
        auto s = stroke(id);
        s->rec = u"r_lost"_qs;
        s->at = 100;
        return s;
    };
    test::commitStroke(controller_, recorded("a"));
    test::commitStroke(controller_, recorded("b"));
    // The undo leaves the second stroke only among the redo steps, and the preview puts the live
    // page aside. Forgetting the recording must therefore reach the live page, both stacks and the
    // history entries.
    controller_.undo();
    controller_.previewHistory(1);
    contentChanges_ = 0;
    controller_.forgetRecording(u"r_lost"_qs);
    EXPECT_EQ(contentChanges_, 1) << "the board is saved without it";
    // Writes each stroke as id, recording and time. A stroke still tied to the recording would
    // read "a:r_lost100"; a forgotten one reads "a:0".
    const auto recs = [this]() -> std::string {
        QStringList ids;
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            ids << s->id + u':' + s->rec.value_or(QString()) + QString::number(s->at.value_or(0));
        }
        return ids.join(u' ').toStdString();
    };
    EXPECT_EQ(recs(), "a:0") << "the entry shown";
    controller_.previewHistory(std::nullopt);
    EXPECT_EQ(recs(), "a:0");
    EXPECT_EQ(controller_.undoDepth(), 1);
    EXPECT_EQ(controller_.redoDepth(), 1);
    // Going forward, all the way back and forward again shows that the strokes held by the undo
    // steps have lost the recording too.
    controller_.redo();
    EXPECT_EQ(recs(), "a:0 b:0");
    controller_.undo();
    controller_.undo();
    EXPECT_EQ(recs(), "");
    controller_.redo();
    controller_.redo();
    EXPECT_EQ(recs(), "a:0 b:0");
}

TEST_F(ControllerTest, HistoryMergesBurstsKeepsItsStartAndCapsAtSixty) {
    draw("a");  // the first edit after the start always gets its own entry
    clock_.advanceMicros(5'000'000);
    draw("b");
    EXPECT_EQ(controller_.currentHistory().size(), 2) << "5 s apart: merged";
    clock_.advanceMicros(16'000'000);
    draw("c");
    EXPECT_EQ(controller_.currentHistory().size(), 3) << "16 s apart: a new entry";

    const std::int64_t start = controller_.currentHistory()[0].timeMs;
    const std::int64_t second = controller_.currentHistory()[1].timeMs;
    // Three entries plus 61 would make 64, so the cap of sixty has to drop some. The starting
    // entry is kept and the one after it goes.
    for (int i = 0; i < 61; ++i) {
        clock_.advanceMicros(15'000'000);
        draw("n");
    }
    ASSERT_EQ(controller_.currentHistory().size(), 60);
    EXPECT_EQ(controller_.currentHistory()[0].timeMs, start);
    EXPECT_NE(controller_.currentHistory()[1].timeMs, second);
}

TEST_F(ControllerTest, PreviewShowsAnEntryAndRestoreIsOneUndoableChange) {
    auto note = wideShapeAt("sh", 10, 10);
    // Elements put straight on the page add no history entry, so the three entries counted below
    // are the start and the two strokes.
    controller_.currentPageElements() = {note};
    clock_.advanceMicros(20'000'000);
    draw("a");
    clock_.advanceMicros(20'000'000);
    draw("b");
    note->x = 999;  // moved on the live page after the entries were taken
    ASSERT_EQ(controller_.currentHistory().size(), 3);

    // Undo is checked by content, since the note it brings back need not be the same object.
    const QByteArray liveNote = elementToJson(*note);
    controller_.previewHistory(1);
    EXPECT_TRUE(controller_.previewing());
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1);
    EXPECT_EQ(controller_.currentPageElements()[0]->x, 10) << "entries hold copies";
    controller_.previewHistory(std::nullopt);
    EXPECT_EQ(controller_.currentPageStrokes().size(), 2);
    EXPECT_EQ(controller_.currentPageElements()[0].get(), note.get()) << "the live objects return";

    controller_.previewHistory(1);
    controller_.setReadOnly(true);
    controller_.restoreHistory();
    EXPECT_TRUE(controller_.previewing()) << "read-only keeps the preview";
    controller_.setReadOnly(false);
    controller_.restoreHistory();
    EXPECT_FALSE(controller_.previewing());
    EXPECT_EQ(controller_.currentPageStrokes().size(), 1);

    // The restore is a single undo step: undoing it brings back both strokes and the note at x
    // 999, not at the 10 stored in the entry.
    controller_.undo();
    EXPECT_EQ(controller_.currentPageStrokes().size(), 2);
    EXPECT_EQ(elementToJson(*controller_.currentPageElements()[0]), liveNote);
}

TEST_F(ControllerTest, AgeTextsRoundAsTheTimeBarShowsThem) {
    uiLanguage().setValue(u"en"_qs);
    struct Case {
        std::int64_t ageMs;
        const char* text;
    };
    // Minutes are rounded first and hours are then rounded from those minutes. At 89 min 30 s the
    // age becomes 90 minutes and so 2 hours, though the exact 1.49 hours would round to 1. Below
    // 45 seconds no number is shown.
    const Case cases[] = {
        {44'000, "Moments ago"},
        {45'000, "1 min ago"},
        {(59 * 60 + 29) * 1000, "59 min ago"},
        {(59 * 60 + 30) * 1000, "1 h ago"},
        {(89 * 60 + 29) * 1000, "1 h ago"},
        {(89 * 60 + 30) * 1000, "2 h ago"},
    };
    const std::int64_t now = clock_.nowMicros() / 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(controller_.relativeTimeText(now - c.ageMs), QString::fromLatin1(c.text));
    }
    // The language is shared, and the next test expects Arabic without setting it.
    uiLanguage().setValue(u"ar"_qs);
}

TEST_F(ControllerTest, AgeTextsTakeTheFormOfTheirCountInBothLanguages) {
    struct Case {
        std::int64_t minutes;
        const char16_t* arabic;
        const char* english;
    };
    // Arabic has separate forms for one and two, a plural for 3 to 10 and a singular from 11 to
    // 99. Beyond a hundred the last two digits decide, so 103 takes the plural as 3 does.
    const Case cases[] = {
        {1, u"قبل دقيقة", "1 min ago"},
        {2, u"قبل دقيقتين", "2 min ago"},
        {4, u"قبل 4 دقائق", "4 min ago"},
        {10, u"قبل 10 دقائق", "10 min ago"},
        {11, u"قبل 11 دقيقة", "11 min ago"},
        {59, u"قبل 59 دقيقة", "59 min ago"},
        {60, u"قبل ساعة", "1 h ago"},
        {120, u"قبل ساعتين", "2 h ago"},
        {180, u"قبل 3 ساعات", "3 h ago"},
        {11 * 60, u"قبل 11 ساعة", "11 h ago"},
        {103 * 60, u"قبل 103 ساعات", "103 h ago"},
    };
    const std::int64_t now = clock_.nowMicros() / 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        const std::int64_t time = now - c.minutes * 60'000;
        EXPECT_EQ(controller_.relativeTimeText(time), QString::fromUtf16(c.arabic));
        uiLanguage().setValue(u"en"_qs);
        EXPECT_EQ(controller_.relativeTimeText(time), QString::fromLatin1(c.english));
        // Each pass has to end in Arabic because the next one reads the Arabic text first.
        uiLanguage().setValue(u"ar"_qs);
    }
}

// Disposal silences the notifiers but does not block the setters. The live stroke revision is a
// signal of its own, so it is checked apart from the counter.
TEST_F(ControllerTest, NothingNotifiesAfterDispose) {
    controller_.dispose();
    controller_.setReadOnly(true);
    controller_.addPageAfterCurrent();
    controller_.setTool(BoardTool::pen);
    controller_.handlePointerDown(QPointF(10, 10), 0.5);
    controller_.handlePointerMove(QPointF(40, 40), 0.5);
    EXPECT_EQ(notifications_, 0);
    EXPECT_EQ(controller_.liveStrokeRevision().value(), 0);
    EXPECT_TRUE(controller_.readOnly()) << "fields still change";
}

}  // namespace
}  // namespace velnor
