// Copy, cut, paste and duplicate through the run's clipboard, the next element under the
// selection, and notes received from another device merged into the page.
#include "editor/board_controller.h"

#include "editor/board_pictures.h"
#include "editor/board_shortcuts.h"
#include "model/board_json.h"
#include "render/geometry.h"
#include "support/editor_fixture.h"
#include "support/elements.h"
#include "support/undo_kinds.h"

#include "support/png_bytes.h"
#include "support/run_sync.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

// The two points have different pressures, so a copy that mixed them up would show. A stroke given
// a recording link also gets a value in its at field, which lets the tests check that copies drop
// both.
StrokePtr strokeAt(const char* id, QPointF at, bool locked = false,
                   std::optional<QString> rec = std::nullopt) {
    auto s = test::stroke(id);
    s->points = {StrokePoint{at.x(), at.y(), 0.5}, StrokePoint{at.x() + 10, at.y() + 10, 0.7}};
    s->locked = locked;
    s->rec = rec;
    if (rec) {
        s->at = 1234;
    }
    return s;
}

// A null from or to leaves that end unbound. The ends lie at (50, 25) and (200, 25), the facing
// edge middles of two 50 by 50 shapes at x = 0 and x = 200, as the joining test lays them out.
std::shared_ptr<ConnectorElement> connector(const char* id, const char* from, const char* to) {
    const auto end = [](double x, const char* target) {
        ConnectorEnd e{x, 25};
        if (target) {
            e.target = QString::fromLatin1(target);
        }
        return e;
    };
    return std::make_shared<ConnectorElement>(QString::fromLatin1(id), end(50, from), end(200, to));
}

using test::kindOf;

class ClipboardTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    // Replaces all pages with this single one and makes it current, so a test can call it again to
    // start a new scene.
    void setPage(QList<StrokePtr> strokes, QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage(std::move(strokes), std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
    }
    // Page order is kept, so comparing the lists also checks where strokes were inserted or put
    // back.
    QStringList strokeIds() const {
        QStringList ids;
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            ids << s->id;
        }
        return ids;
    }
    QStringList elementIds() const {
        QStringList ids;
        for (const ElementPtr& e : controller_.currentPageElements()) {
            ids << e->id;
        }
        return ids;
    }
    // Throws for a missing id, so the test fails with a message instead of reading a bad
    // reference. The reference points into a stroke held by the page, so use it before a step that
    // may replace or remove that stroke.
    const Stroke& strokeWithId(const QString& id) const {
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            if (s->id == id) {
                return *s;
            }
        }
        throw std::runtime_error("no such stroke");
    }
    // Gives null for an unknown id. Callers that keep the raw pointer from get() rely on the page
    // still holding the element, since the returned shared pointer is only a temporary.
    ElementPtr elementWithId(const QString& id) const {
        for (const ElementPtr& e : controller_.currentPageElements()) {
            if (e->id == id) {
                return e;
            }
        }
        return nullptr;
    }
    // A text form of the page for comparing states around undo and redo. Elements go in as full
    // JSON but strokes only by id, so changes to stroke points need checks of their own.
    QString pageJson() const {
        QString text;
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            text += s->id + u';';
        }
        for (const ElementPtr& e : controller_.currentPageElements()) {
            text += QString::fromUtf8(elementToJson(*e)) + u';';
        }
        return text;
    }
    // Describes the step that undo would take next, or gives an empty string when there is none.
    QString lastStep() {
        const UndoCommand* step = controller_.nextUndoCommand();
        return step ? kindOf(*step) : QString();
    }
    // The stamp shared by new ids "<letter><stamp>_<n>".
    static QString stampOf(const QString& id) { return id.mid(1, id.indexOf(u'_') - 1); }
};

TEST_F(ClipboardTest, DuplicateShiftsFortyPixelsNumbersStrokesFirstAndIsOneStep) {
    setPage({strokeAt("s1", {0, 0}, true, u"r1"_qs), strokeAt("s2", {100, 0}),
             strokeAt("other", {0, 0})},
            {test::shapeAt("a", QRectF(10, 20, 50, 40))});
    // At zoom 2, 40 screen pixels are 40 / 2 = 20 page units, so the copy of the point (0, 0)
    // lands on (20, 20) and that of the shape at (10, 20) on (30, 40).
    controller_.setView(QPointF(0, 0), 2);
    controller_.setTool(BoardTool::pen);
    // The selection is a set without an order of its own, so the numbering of the copies has to
    // come from the page: s1 before s2.
    controller_.setSelection({u"s2"_qs, u"s1"_qs}, {u"a"_qs});
    const QString before = pageJson();
    controller_.duplicateSelection();

    const QStringList ids = strokeIds();
    ASSERT_EQ(ids.size(), 5);
    // The stamp is not known beforehand, so it is read from the first new id and the other
    // expected ids are built from it: _0 and _1 for the strokes, then _2 for the shape.
    const QString s = stampOf(ids[3]);
    EXPECT_EQ(ids.mid(3), (QStringList{u"d"_qs + s + u"_0"_qs, u"d"_qs + s + u"_1"_qs}))
        << "page order, strokes first";
    EXPECT_EQ(elementIds(), (QStringList{u"a"_qs, u"d"_qs + s + u"_2"_qs}));
    const Stroke& first = strokeWithId(ids[3]);
    EXPECT_EQ(first.points[0].x, 20);
    EXPECT_EQ(first.points[0].y, 20);
    EXPECT_EQ(first.points[1].p, 0.7);
    EXPECT_FALSE(first.locked) << "duplicates are unlocked";
    EXPECT_FALSE(first.rec);
    EXPECT_FALSE(first.at);
    EXPECT_TRUE(strokeWithId(u"s1"_qs).locked);
    EXPECT_EQ(elementRect(*controller_.currentPageElements()[1]), QRectF(30, 40, 50, 40));
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen) << "the tool stays";
    EXPECT_EQ(controller_.paint().selectedStrokeIds, (QSet<QString>{ids[3], ids[4]}));
    EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{u"d"_qs + s + u"_2"_qs});
    // Strokes and elements sit in one composite, which is why the single undo below takes both
    // back.
    EXPECT_EQ(lastStep(), u"Composite[ReplaceStrokes,AddElements(1)]"_qs);

    const QString after = pageJson();
    controller_.undo();
    EXPECT_EQ(pageJson(), before);
    controller_.redo();
    EXPECT_EQ(pageJson(), after);

    // Strokes alone still record an (empty) element addition.
    controller_.setSelection({u"other"_qs}, {});
    controller_.duplicateSelection();
    EXPECT_EQ(lastStep(), u"Composite[ReplaceStrokes,AddElements(0)]"_qs);
    // The test does not move the clock between the two commands, yet the second one must get a
    // stamp of its own, or its ids could repeat earlier ones.
    EXPECT_NE(stampOf(strokeIds().last()), s) << "one stamp per command";
}

TEST_F(ClipboardTest, PastesFanOutByTwentyFourUnitsAtAnyZoomUnlockedAndSelected) {
    setPage({strokeAt("s1", {0, 0}, true, u"r1"_qs)}, {test::pictureAt("p", QRectF(0, 0, 20, 10))});
    controller_.setSelection({u"s1"_qs}, {u"p"_qs});
    controller_.copySelection();
    // Set after the copy. If the paste offset followed the zoom as the duplicate's does, it would
    // be 24 / 3 = 8 units instead of 24.
    controller_.setView(QPointF(0, 0), 3);
    controller_.setTool(BoardTool::pen);
    // With the pen chosen and the picture focused, the loop can see that a paste switches to the
    // lasso, drops the focus and selects the new items.
    controller_.setSelection({}, {}, u"p"_qs);

    // The offset counts from the copied original, not from the last paste: the first lands at (24,
    // 24), the second at (48, 48).
    for (int k = 1; k <= 2; ++k) {
        const int steps = controller_.undoDepth();
        controller_.pasteClipboard();
        EXPECT_EQ(controller_.undoDepth(), steps + 1);
        // Pasted items are appended, so the last stroke and the last element are the ones from
        // this round.
        const Stroke& pasted = *controller_.currentPageStrokes().items().last();
        EXPECT_TRUE(pasted.id.startsWith(u'p')) << pasted.id.toStdString();
        EXPECT_EQ(pasted.points[0].x, 24.0 * k);
        EXPECT_EQ(pasted.points[0].y, 24.0 * k);
        EXPECT_FALSE(pasted.locked);
        EXPECT_FALSE(pasted.rec) << "the recording link is not pasted";
        const ElementPtr picture = controller_.currentPageElements().last();
        // The stroke took _0, so the picture goes on with _1 under the same stamp.
        EXPECT_EQ(picture->id, u"p"_qs + stampOf(pasted.id) + u"_1"_qs);
        EXPECT_EQ(elementRect(*picture), QRectF(24.0 * k, 24.0 * k, 20, 10));
        EXPECT_EQ(controller_.paint().currentTool, BoardTool::lasso);
        EXPECT_FALSE(controller_.paint().focusedElementId);
        EXPECT_EQ(controller_.paint().selectedStrokeIds, QSet<QString>{pasted.id});
        EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{picture->id});
    }
    EXPECT_TRUE(strokeWithId(u"s1"_qs).locked) << "the original stays locked";
    EXPECT_EQ(settings_.clipboard.pasteCount, 2);

    controller_.undo();
    // One original and two pastes make 3; a single undo takes away both the stroke and the picture
    // of the second paste.
    EXPECT_EQ(strokeIds().size(), 2);
    EXPECT_EQ(elementIds().size(), 2);
    controller_.redo();
    EXPECT_EQ(strokeIds().size(), 3);
    EXPECT_EQ(elementIds().size(), 3);
}

TEST_F(ClipboardTest, CopyNeedsASelectionAndReadOnlyBoardsOnlyCopy) {
    setPage({strokeAt("s1", {0, 0}), strokeAt("s2", {0, 0})}, {});
    controller_.setSelection({u"s1"_qs}, {});
    controller_.copySelection();
    controller_.pasteClipboard();
    // A count of 1 gives the next check its meaning: an ignored copy leaves it at 1, while a real
    // one sets it back to 0, as the read-only copy further down shows.
    ASSERT_EQ(settings_.clipboard.pasteCount, 1);

    controller_.setSelection({}, {});
    controller_.copySelection();
    EXPECT_EQ(settings_.clipboard.pasteCount, 1) << "nothing selected keeps clipboard and count";
    ASSERT_EQ(settings_.clipboard.strokes.size(), 1);
    EXPECT_EQ(settings_.clipboard.strokes[0]->id, u"s1"_qs);

    // A selection naming nothing on the page copies and duplicates nothing.
    controller_.setSelection({u"gone"_qs}, {});
    const int stepsBefore = controller_.undoDepth();
    controller_.copySelection();
    controller_.duplicateSelection();
    EXPECT_EQ(settings_.clipboard.strokes[0]->id, u"s1"_qs);
    // Duplicating must not record an empty step either, or the user would have an undo that
    // changes nothing.
    EXPECT_EQ(controller_.undoDepth(), stepsBefore);

    controller_.setReadOnly(true);
    controller_.setSelection({u"s2"_qs}, {});
    controller_.copySelection();
    EXPECT_EQ(settings_.clipboard.strokes[0]->id, u"s2"_qs) << "copy works read-only";
    EXPECT_EQ(settings_.clipboard.pasteCount, 0);
    // The selection still names s2, so duplicate and cut have something to work on and only the
    // read-only state stops them.
    const QStringList before = strokeIds();
    const int steps = controller_.undoDepth();
    controller_.pasteClipboard();
    controller_.duplicateSelection();
    controller_.cutSelection();
    EXPECT_EQ(strokeIds(), before);
    EXPECT_EQ(controller_.undoDepth(), steps);
}

// Ctrl+V while an earlier version is shown: pasted into that version, the items would go with
// it and leave a step whose redo brings them back.
TEST_F(ClipboardTest, APasteWhileAnEarlierVersionIsShownGoesOntoTheLivePage) {
    setPage({strokeAt("s1", {0, 0})}, {});
    // Entry 0 holds s1 alone, because s2 is committed afterwards. A paste into that version would
    // give 2 strokes; the 3 expected below are the live s1 and s2 plus the copy.
    controller_.takeHistorySnapshot(true);
    test::commitStroke(controller_, strokeAt("s2", {100, 0}));
    controller_.setSelection({u"s1"_qs}, {});
    controller_.copySelection();
    controller_.previewHistory(0);
    controller_.pasteClipboard();
    EXPECT_FALSE(controller_.previewing());
    const QStringList pasted = strokeIds();
    ASSERT_EQ(pasted.size(), 3);
    EXPECT_EQ(pasted.mid(0, 2), (QStringList{u"s1"_qs, u"s2"_qs}));
    // Undo must lead to the live page as it was before the paste, with s2 still on it, and not to
    // the previewed version.
    controller_.undo();
    EXPECT_EQ(strokeIds(), (QStringList{u"s1"_qs, u"s2"_qs}));
    controller_.redo();
    EXPECT_EQ(strokeIds(), pasted);
}

TEST_F(ClipboardTest, CtrlXCopiesTheWholeSelectionAndDeletesTheUnlockedPartInOneStep) {
    setPage({strokeAt("free", {0, 0}), strokeAt("held", {0, 0}, true), strokeAt("rest", {0, 0})},
            {});
    // Puts a different stroke on the clipboard first, so the cut has to replace content and not
    // merely fill an empty clipboard.
    controller_.setSelection({u"rest"_qs}, {});
    runBoardShortcut(controller_, *boardShortcutFor(Qt::Key_C, Qt::ControlModifier));
    ASSERT_EQ(settings_.clipboard.strokes.size(), 1);
    EXPECT_EQ(settings_.clipboard.strokes[0]->id, u"rest"_qs);

    controller_.setSelection({u"free"_qs, u"held"_qs}, {});
    const int steps = controller_.undoDepth();
    runBoardShortcut(controller_, *boardShortcutFor(Qt::Key_X, Qt::ControlModifier));

    QStringList copied;
    for (const StrokePtr& s : settings_.clipboard.strokes) {
        copied << s->id;
    }
    // The locked stroke is copied but stays on the page, so the clipboard gets 2 strokes while the
    // page loses only one.
    EXPECT_EQ(copied, (QStringList{u"free"_qs, u"held"_qs}));
    EXPECT_EQ(strokeIds(), (QStringList{u"held"_qs, u"rest"_qs}));
    EXPECT_EQ(controller_.undoDepth(), steps + 1);
    // The undo also has to put the stroke back at its old place, ahead of the other two, and not
    // at the end.
    controller_.undo();
    EXPECT_EQ(strokeIds(), (QStringList{u"free"_qs, u"held"_qs, u"rest"_qs}));

    // Undo restores the page but leaves the clipboard alone: 3 strokes on the page plus 2 pasted
    // make 5.
    runBoardShortcut(controller_, *boardShortcutFor(Qt::Key_V, Qt::ControlModifier));
    EXPECT_EQ(strokeIds().size(), 5) << "Ctrl+V pastes what Ctrl+X took";
}

TEST_F(ClipboardTest, CopiesOfAConnectorAndItsShapesStayJoinedAmongThemselves) {
    // "c" joins "a" and "b"; "half" joins "a" and "far", which is not copied along.
    setPage({},
            {test::shapeAt("a", QRectF(0, 0, 50, 50)), test::shapeAt("b", QRectF(200, 0, 50, 50)),
             test::shapeAt("far", QRectF(400, 0, 50, 50)), connector("c", "a", "b"),
             connector("half", "a", "far")});
    // Anchors the ends first, so that the saved text and the original's coordinates compared below
    // already describe bound connectors.
    controller_.reanchorConnectors();
    const QString before = pageJson();
    controller_.setSelection({}, {u"a"_qs, u"b"_qs, u"c"_qs, u"half"_qs});
    controller_.duplicateSelection();

    // Four of the five elements are copied, so the copies sit at 5 to 8 in page order: a, b, c and
    // half. The unselected far is passed over although it lies between b and c.
    const QStringList ids = elementIds();
    ASSERT_EQ(ids.size(), 9);
    const auto* c = elementAs<ConnectorElement>(elementWithId(ids[7]).get());
    const auto* half = elementAs<ConnectorElement>(elementWithId(ids[8]).get());
    ASSERT_TRUE(c && half);
    // A target inside the copied group is rewritten to the new id; had it kept the old one, moving
    // the copied shape would leave its connector behind.
    EXPECT_EQ(c->start.target, ids[5]);
    EXPECT_EQ(c->end.target, ids[6]);
    EXPECT_EQ(half->start.target, ids[5]);
    EXPECT_EQ(half->end.target, u"far"_qs) << "a target not copied along stays bound";
    const auto* original = elementAs<ConnectorElement>(elementWithId(u"c"_qs).get());
    EXPECT_EQ(c->start.x - original->start.x, 40);
    EXPECT_EQ(c->start.y - original->start.y, 40) << "it lies on the copies, not the originals";

    // A paste of the same selection binds to the pasted shapes too.
    controller_.setSelection({}, {u"a"_qs, u"b"_qs, u"c"_qs});
    controller_.copySelection();
    controller_.pasteClipboard();
    // Five originals and four duplicates come first, so the pasted a, b and c start at index 9.
    const QStringList pasted = elementIds().mid(9);
    ASSERT_EQ(pasted.size(), 3);
    const auto* pastedConnector = elementAs<ConnectorElement>(elementWithId(pasted[2]).get());
    EXPECT_EQ(pastedConnector->start.target, pasted[0]);
    EXPECT_EQ(pastedConnector->end.target, pasted[1]);

    // The first undo takes back the paste, the second the duplicate.
    controller_.undo();
    controller_.undo();
    EXPECT_EQ(pageJson(), before) << "each command is one step";
}

TEST_F(ClipboardTest, APastedPictureBringsItsCacheEntriesIntoAnotherBoard) {
    // The image is 30 by 20 pixels but its element 20 by 10 units, so the source width of 30
    // expected below can only come from the image.
    const QByteArray png = test::pngBytes(30, 20, Qt::red);
    setPage({}, {test::pictureAt("p", QRectF(0, 0, 20, 10))});
    // Only this controller is given the bytes, so the other board can get them through the
    // clipboard alone.
    test::runSync(controller_.cacheImageAsset(u"a.png"_qs, png));
    controller_.setSelection({}, {u"p"_qs});
    controller_.copySelection();
    {
        // The other board's controller, sharing the run's settings and so the clipboard.
        BoardController other(EditorEnvironment{clock_, timers_, settings_});
        // The preview, the pixel width, the bytes still to be written and the touched name all
        // have to arrive with this one paste, since the other board has not loaded the picture
        // itself.
        other.pasteClipboard();
        EXPECT_EQ(other.pictures().cache().previewImages.value(u"a.png"_qs).size(), QSize(30, 20));
        EXPECT_EQ(other.pictures().cache().sourceWidths.value(u"a.png"_qs), 30);
        EXPECT_EQ(other.unwrittenAssetBytes(u"a.png"_qs), png);
        EXPECT_TRUE(other.touchedAssetNames().contains(u"a.png"_qs));
    }
    // The original picture is deleted before the paste, so the pasted one is the only element left
    // that uses the image.
    controller_.setSelection({}, {u"p"_qs});
    controller_.deleteSelection();
    controller_.pasteClipboard();
    EXPECT_TRUE(controller_.touchedAssetNames().contains(u"a.png"_qs))
        << "a paste back where it was copied marks the name too";
}

// The selection moves down the stack and wraps from the bottom to the top. Text boxes are no stops
// on the way: starting from one that lies above both shapes leads to the top shape.
TEST_F(ClipboardTest, NextElementCyclesThePicturesShapesAndConnectorsUnderTheCentre) {
    struct Case {
        const char* name;
        const char* selected;
        QStringList stack;  // element ids from bottom to top
        const char* expected;
    };
    const QList<Case> cases = {
        {"from the top to the one under it", "top", {u"low"_qs, u"top"_qs}, "low"},
        {"from the bottom round to the top", "low", {u"low"_qs, u"top"_qs}, "top"},
        {"a text box starts at the top", "text", {u"low"_qs, u"top"_qs, u"text"_qs}, "top"},
        {"alone it stays", "low", {u"low"_qs}, "low"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<ElementPtr> elements;
        for (const QString& id : c.stack) {
            if (id == u"text"_qs) {
                auto text = std::make_shared<TextElement>();
                text->id = id;
                // The box runs from 10 to 90 both ways, so its centre is (50, 50), the same as
                // that of the shapes from 0 to 100, and they all lie under it.
                text->x = 10;
                text->y = 10;
                text->width = 80;
                text->height = 80;
                elements.append(text);
            } else {
                // The temporary byte array lives until the end of the whole statement, so the
                // pointer is valid for the duration of the call.
                elements.append(test::shapeAt(id.toLatin1().constData(), QRectF(0, 0, 100, 100)));
            }
        }
        setPage({}, elements);
        controller_.setSelection({}, {QString::fromLatin1(c.selected)});
        controller_.selectNextElement();
        EXPECT_EQ(controller_.paint().selectedElementIds,
                  QSet<QString>{QString::fromLatin1(c.expected)});
    }
}

// ---- received notes ----

TEST_F(ClipboardTest, ReceivedNotesLandEightyUnitsRightOfThePageTopsAlignedAsOneStep) {
    setPage({}, {test::shapeAt("mine", QRectF(400, 100, 100, 50))});
    const QString before = pageJson();
    auto text = std::make_shared<TextElement>();
    text->id = u"t"_qs;
    text->text = u"hi"_qs;
    text->x = 10;
    text->y = 10;
    // This box and the stroke r1 are sent locked, so the checks below show that merging unlocks
    // strokes and elements alike.
    text->locked = true;
    // The page ends at x = 400 + 100 = 500 and starts at y = 100, while the received box starts at
    // (0, 0). Everything therefore moves by (580, 100), and the first point of r1 goes from (10,
    // 10) to (590, 110).
    controller_.mergeReceivedContent(
        {strokeAt("r1", {10, 10}, true, u"rec"_qs), strokeAt("r2", {20, 20})},
        {test::shapeAt("sent", QRectF(0, 0, 50, 50)), text});

    const QStringList strokes = strokeIds();
    ASSERT_EQ(strokes.size(), 2);
    const QString s = stampOf(strokes[0]);
    // Numbering runs through the strokes and on into the elements, so ids stay unique within the
    // merge. The senders' ids are not kept, as they could match local ones.
    EXPECT_EQ(strokes, (QStringList{u"m"_qs + s + u"_0"_qs, u"m"_qs + s + u"_1"_qs}));
    EXPECT_EQ(elementIds(),
              (QStringList{u"mine"_qs, u"m"_qs + s + u"_2"_qs, u"m"_qs + s + u"_3"_qs}));
    const Stroke& first = strokeWithId(strokes[0]);
    EXPECT_EQ(first.points[0].x, 590);
    EXPECT_EQ(first.points[0].y, 110);
    EXPECT_FALSE(first.locked);
    EXPECT_FALSE(first.rec);
    EXPECT_FALSE(first.at);
    EXPECT_EQ(elementRect(*controller_.currentPageElements()[1]), QRectF(580, 100, 50, 50));
    const ElementPtr merged = controller_.currentPageElements()[2];
    EXPECT_FALSE(merged->locked);
    EXPECT_EQ(merged->x, 590);
    EXPECT_GT(merged->width, 0) << "the text box is fitted to its text";
    EXPECT_EQ(lastStep(), u"Composite[ReplaceStrokes,AddElements(2)]"_qs);

    controller_.undo();
    EXPECT_EQ(pageJson(), before);
}

TEST_F(ClipboardTest, OnAnEmptyPageReceivedNotesKeepTheirPlaceAndForeignBindingsLetGo) {
    setPage({}, {});
    // With nothing on the page there is no edge to place the notes beside, so they keep the
    // sender's coordinates.
    controller_.mergeReceivedContent({strokeAt("r", {5, 5})},
                                     {test::shapeAt("a", QRectF(30, 40, 50, 50))});
    // Merged items have new ids, so the stroke is looked up by its position and not as "r".
    EXPECT_EQ(strokeWithId(strokeIds()[0]).points[0].x, 5);
    EXPECT_EQ(elementRect(*controller_.currentPageElements()[0]), QRectF(30, 40, 50, 50));

    // The local "far" happens to carry the id of the sender's element that "c" ends on.
    setPage({}, {test::shapeAt("far", QRectF(1000, 0, 50, 50))});
    // The shape a is received too, so the start follows it to its new id. The element far is not,
    // so that end lets go, unlike in a duplicate, where a target on the same page stays bound.
    controller_.mergeReceivedContent(
        {}, {test::shapeAt("a", QRectF(30, 40, 50, 50)), connector("c", "a", "far")});
    const QList<ElementPtr>& elements = controller_.currentPageElements();
    ASSERT_EQ(elements.size(), 3);
    const auto* c = elementAs<ConnectorElement>(elements[2].get());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->start.target, elements[1]->id) << "bound to the merged shape";
    EXPECT_FALSE(c->end.target) << "the sender's element is not the local one";
    // Received box left 30, top 25: moved by (1130 - 30, 0 - 25).
    EXPECT_EQ(c->end.x, 1300);
    // The released end still moves along with the rest: 200 + 1100 = 1300 and 25 - 25 = 0.
    EXPECT_EQ(c->end.y, 0);

    // An empty merge must leave the history alone, so that undo still leads to the last real
    // change.
    const int steps = controller_.undoDepth();
    controller_.mergeReceivedContent({}, {});
    EXPECT_EQ(controller_.undoDepth(), steps) << "nothing received, nothing done";
    controller_.setReadOnly(true);
    controller_.mergeReceivedContent({strokeAt("r", {0, 0})}, {});
    // Neither the page set above nor the merges into it brought strokes, so one found here would
    // have to come from the refused merge.
    EXPECT_TRUE(strokeIds().isEmpty());
}

}  // namespace
}  // namespace velnor
