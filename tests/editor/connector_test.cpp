// Connector mode: the targets under a point, the nearest side, the draft while dragging and
// the connector a release makes, with the mode's start, end and the tool it gives back.
#include "editor/connectors.h"

#include "editor/board_controller.h"
#include "editor/connector_tool.h"
#include "model/board_json.h"
#include "render/connector.h"
#include "render/geometry.h"

#include "editor/test_elements.h"
#include "support/editor_fixture.h"
#include "support/elements.h"
#include "support/pointer_script.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace velnor {
namespace {

using test::pictureAt;
using test::twoCellTable;

std::shared_ptr<ShapeElement> square(const char* id, QRectF r, double rotation = 0) {
    return test::shapeAt(id, r, rotation);
}

// The elements as the file writes them, in page order.
QByteArray elementsText(const QList<ElementPtr>& elements) {
    QByteArray text;
    for (const ElementPtr& e : elements) {
        text += elementToJson(*e) + '\n';
    }
    return text;
}

QString idAt(const QList<ElementPtr>& elements, QPointF p, double tolerance = 4) {
    const ElementPtr e = elementAtPointForConnector(elements, p, tolerance);
    return e ? e->id : QStringLiteral("-");
}

TEST(ConnectorTargets, TopmostTargetWithinToleranceInItsOwnFrame) {
    auto text = std::make_shared<TextElement>();
    text->id = QStringLiteral("t");
    text->x = 300;
    text->width = 100;
    text->height = 40;
    auto note = std::make_shared<StickyNote>();
    note->id = QStringLiteral("n");
    note->x = 500;
    note->width = 100;
    note->height = 100;
    auto link = std::make_shared<ConnectorElement>(QStringLiteral("c"), ConnectorEnd{0, 0},
                                                   ConnectorEnd{200, 200});
    const QList<ElementPtr> elements{
        square("low", QRectF(0, 0, 100, 100)), pictureAt("high", QRectF(50, 50, 100, 100)),
        twoCellTable("tb", 0, 200), link, text, note, twoCellTable("over", 510, 10),
        // A 200 x 20 bar turned upright about its centre (100, 510): it covers x 90..110.
        square("turned", QRectF(0, 500, 200, 20), 90)};
    struct Case {
        QPointF at;
        const char* expected;
    } cases[] = {
        {{75, 75}, "low"},  // both contain it: shapes are painted over pictures
        {{125, 125}, "high"},
        {{20, 20}, "low"},   // the connector's box covers it too, but connectors never bind
        {{-4, 50}, "low"},   // left − t counts
        {{-4.01, 50}, "-"},  // beyond it does not
        {{103.99, 20}, "low"},
        {{104, 20}, "-"},  // right + t does not count
        {{25, 220}, "-"},  // tables are never targets
        {{520, 15}, "-"},  // nor is the note under the table painted over it
        {{350, 20}, "t"},
        {{550, 50}, "n"},
        {{100, 590}, "turned"},  // inside only once turned
        {{180, 510}, "-"},       // inside the unturned bar only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("(%1, %2)").arg(c.at.x()).arg(c.at.y()).toStdString());
        EXPECT_EQ(idAt(elements, c.at), QString::fromLatin1(c.expected));
    }
}

TEST(ConnectorTargets, NearestSideInTheElementsFrame) {
    const auto plain = square("s", QRectF(0, 0, 100, 100));
    const auto turned = square("r", QRectF(0, 0, 100, 100), 90);
    struct Case {
        const BoardElement& element;
        QPointF at;
        ConnectorAnchor expected;
    } cases[] = {
        {*plain, {50, 50}, ConnectorAnchor::top},      // all four equally far: top first
        {*plain, {100, 100}, ConnectorAnchor::right},  // right and bottom tie: right first
        {*plain, {0, 100}, ConnectorAnchor::bottom},   // bottom and left tie
        {*plain, {10, 60}, ConnectorAnchor::left},
        {*plain, {90, 45}, ConnectorAnchor::right},
        {*plain, {50, 300}, ConnectorAnchor::bottom},
        // Turned a quarter clockwise, its own top faces right on the board.
        {*turned, {95, 50}, ConnectorAnchor::top},
        {*turned, {50, 95}, ConnectorAnchor::right},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearestAnchorSide(c.element, c.at), c.expected)
            << c.element.id.toStdString() << " at " << c.at.x() << "," << c.at.y();
    }
}

class ConnectorModeTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    ConnectorModeTest() {
        controller_.setViewport(QSizeF(1000, 800));
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
    }

    void setPage(QList<ElementPtr> elements) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller_.newEditorPage({}, std::move(elements)));
        controller_.replacePages(std::move(pages), 0);
    }

    void drag(QPointF from, QPointF to) {
        controller_.handlePointerDown(from, 1);
        controller_.handlePointerMove((from + to) / 2, 1);
        controller_.handlePointerMove(to, 1);
        controller_.handlePointerUp();
    }

    const ConnectorElement* lastConnector() const {
        const QList<ElementPtr>& elements = controller_.currentPageElements();
        return elements.isEmpty() ? nullptr : elementAs<ConnectorElement>(elements.last().get());
    }

    int notifications_ = 0;
};

TEST_F(ConnectorModeTest, ADragFromShapeToPictureMakesOneBoundConnector) {
    setPage({square("s", QRectF(100, 100, 100, 100)), pictureAt("p", QRectF(500, 100, 200, 100))});
    const QByteArray pageBefore = elementsText(controller_.currentPageElements());
    controller_.setTool(BoardTool::lasso);
    controller_.setSelection({}, {QStringLiteral("p")});
    controller_.startConnectorMode();
    EXPECT_TRUE(controller_.connectorMode());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
    EXPECT_FALSE(controller_.hasSelection());

    // The press at the square's centre starts from its top; the draft follows the pointer.
    controller_.handlePointerDown(QPointF(150, 150), 1);
    ASSERT_TRUE(controller_.paint().connectorDraft);
    const ConnectorDraft& draft = *controller_.paint().connectorDraft;
    EXPECT_EQ(draft.startAnchor, ConnectorAnchor::top);
    EXPECT_EQ(draft.start, QPointF(150, 100));
    EXPECT_EQ(draft.startElementId, QStringLiteral("s"));
    EXPECT_EQ(draft.hoveredElementId, QStringLiteral("s"));
    controller_.handlePointerMove(QPointF(350, 150), 1);
    EXPECT_EQ(controller_.paint().connectorDraft->hoveredElementId, std::nullopt);
    const int before = notifications_;
    controller_.handlePointerMove(QPointF(505, 160), 1);
    EXPECT_EQ(controller_.paint().connectorDraft->pointer, QPointF(505, 160));
    EXPECT_EQ(controller_.paint().connectorDraft->hoveredElementId, QStringLiteral("p"));
    EXPECT_EQ(notifications_, before + 1);

    const std::int64_t stamp = clock_.nowMicros();
    controller_.handlePointerUp();
    const ConnectorElement* c = lastConnector();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, QStringLiteral("cn_%1").arg(stamp));
    EXPECT_EQ(c->start, (ConnectorEnd{150, 100, QStringLiteral("s"), ConnectorAnchor::top}));
    EXPECT_EQ(c->end, (ConnectorEnd{500, 150, QStringLiteral("p"), ConnectorAnchor::left}));
    EXPECT_EQ(c->style, ConnectorStyle::straight);
    EXPECT_TRUE(c->arrow);
    EXPECT_EQ(c->color, 0xFF14213Du);
    EXPECT_EQ(c->strokeWidth, 3);

    // The mode is over, the lasso is back, only the connector is selected; one undo.
    EXPECT_FALSE(controller_.connectorMode());
    EXPECT_FALSE(controller_.paint().connectorDraft);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::lasso);
    EXPECT_EQ(controller_.paint().selectedElementIds, QSet<QString>{c->id});
    EXPECT_TRUE(controller_.paint().selectedStrokeIds.isEmpty());
    ASSERT_EQ(controller_.undoDepth(), 1);
    controller_.undo();
    EXPECT_EQ(controller_.currentPageElements().size(), 2);
    EXPECT_EQ(elementsText(controller_.currentPageElements()), pageBefore)
        << "undo takes the connector away and nothing else";
}

TEST_F(ConnectorModeTest, ShortDragsAndDragsBackToTheStartMakeNothing) {
    setPage({square("s", QRectF(100, 100, 100, 100))});
    controller_.setView(QPointF(0, 0), 2);  // the 8 pixels are screen pixels
    controller_.startConnectorMode();
    struct Case {
        const char* name;
        QPointF from;
        QPointF to;
        bool makes;
    } cases[] = {
        {"7 px", {600, 600}, {607, 600}, false},
        {"back onto the start element", {210, 210}, {350, 350}, false},
        {"8 px", {600, 600}, {600, 608}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = notifications_;
        drag(c.from, c.to);
        EXPECT_GT(notifications_, before);
        EXPECT_FALSE(controller_.paint().connectorDraft);
        EXPECT_EQ(controller_.connectorMode(), !c.makes);
        EXPECT_EQ(lastConnector() != nullptr, c.makes);
        EXPECT_EQ(controller_.undoDepth(), c.makes ? 1 : 0);
    }
    // Free at both ends, with the board points of the press and the release.
    const ConnectorElement* c = lastConnector();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->start, (ConnectorEnd{300, 300, std::nullopt, ConnectorAnchor::autoAnchor}));
    EXPECT_EQ(c->end, (ConnectorEnd{300, 304, std::nullopt, ConnectorAnchor::autoAnchor}));
    // The pan tool that was current when the mode began is back.
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pan);
}

TEST_F(ConnectorModeTest, FreeStartsTablesAndRotatedTargets) {
    // A picture turned a quarter: its own left side faces up on the board, its midpoint at
    // the top centre of the turned box.
    setPage({twoCellTable("t1", 0, 0), twoCellTable("t2", 300, 0),
             pictureAt("p", QRectF(500, 300, 200, 100), 90)});
    controller_.startConnectorMode();
    drag(QPointF(20, 20), QPointF(320, 20));
    const ConnectorElement* c = lastConnector();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->start.target, std::nullopt);
    EXPECT_EQ(c->end.target, std::nullopt);
    EXPECT_EQ(c->end.anchor, ConnectorAnchor::autoAnchor);

    controller_.startConnectorMode();
    drag(QPointF(300, 600), QPointF(600, 260));  // just above the turned box's top
    c = lastConnector();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->start, (ConnectorEnd{300, 600, std::nullopt, ConnectorAnchor::autoAnchor}));
    EXPECT_EQ(c->end.target, QStringLiteral("p"));
    EXPECT_EQ(c->end.anchor, ConnectorAnchor::left);
    EXPECT_NEAR(c->end.x, 600, 1e-9);
    EXPECT_NEAR(c->end.y, 250, 1e-9);
    EXPECT_EQ(elementAnchorPoint(*controller_.currentPageElements()[2], ConnectorAnchor::left),
              QPointF(c->end.x, c->end.y));
}

TEST_F(ConnectorModeTest, StartingCancellingAndLeavingTheMode) {
    setPage({square("s", QRectF(100, 100, 100, 100))});
    struct Case {
        BoardTool before;
        BoardTool during;
        std::optional<BoardTool> remembered;
    } cases[] = {
        {BoardTool::pan, BoardTool::pen, BoardTool::pan},
        {BoardTool::lasso, BoardTool::pen, BoardTool::lasso},
        {BoardTool::text, BoardTool::pen, BoardTool::text},
        {BoardTool::eraser, BoardTool::pen, BoardTool::eraser},
        {BoardTool::highlighter, BoardTool::highlighter, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(enumName(c.before).toStdString());
        controller_.setTool(c.before);
        controller_.startConnectorMode();
        EXPECT_EQ(controller_.paint().currentTool, c.during);
        EXPECT_EQ(controller_.connector().toolBeforeConnector, c.remembered);
        controller_.cancelConnectorMode();
        EXPECT_FALSE(controller_.connectorMode());
        EXPECT_EQ(controller_.paint().currentTool, c.before);
        EXPECT_FALSE(controller_.connector().toolBeforeConnector);
    }

    // A second finger drops the draft and keeps the mode for another try.
    controller_.setTool(BoardTool::lasso);
    controller_.startConnectorMode();
    controller_.handlePointerDown(QPointF(150, 150), 1);
    controller_.handlePointerMove(QPointF(400, 400), 1);
    controller_.cancelGestureForPinch();
    EXPECT_FALSE(controller_.paint().connectorDraft);
    EXPECT_TRUE(controller_.connectorMode());

    // Choosing a tool mid-drag leaves the mode and drops the draft; the tool chosen wins.
    controller_.handlePointerDown(QPointF(150, 150), 1);
    controller_.setTool(BoardTool::eraser);
    EXPECT_FALSE(controller_.connectorMode());
    EXPECT_FALSE(controller_.paint().connectorDraft);
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);
    EXPECT_FALSE(controller_.connector().toolBeforeConnector);

    // A read-only board does not start the mode.
    controller_.setTool(BoardTool::lasso);
    controller_.setReadOnly(true);
    controller_.startConnectorMode();
    EXPECT_FALSE(controller_.connectorMode());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::lasso);
}

TEST_F(ConnectorModeTest, CancelGivesBackTheRememberedToolOnlyWhileThePenIsCurrent) {
    // The user picked the eraser while drawing connectors: the eraser stays after a cancel.
    controller_.setTool(BoardTool::lasso);
    controller_.startConnectorMode();
    controller_.setTool(BoardTool::eraser);
    controller_.cancelConnectorMode();
    EXPECT_FALSE(controller_.connectorMode());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::eraser);

    // The tool changed while the mode stayed on: the remembered tool is dropped, not given back.
    controller_.setTool(BoardTool::highlighter);
    ConnectorTool& mode = controller_.connector();
    mode.connectorMode = true;
    mode.toolBeforeConnector = BoardTool::pan;
    controller_.cancelConnectorMode();
    EXPECT_FALSE(controller_.connectorMode());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::highlighter);
    EXPECT_FALSE(controller_.connector().toolBeforeConnector);
    EXPECT_FALSE(controller_.paint().connectorDraft);
}

// Through the real pointer router: a pen drag in connector mode draws no ink.
class ConnectorInputTest : public ::testing::Test, protected test::InputRig {};

TEST_F(ConnectorInputTest, APenDragMakesAConnectorAndNoStroke) {
    controller_.setViewport(QSizeF(1000, 800));
    controller_.currentPageElements() = {square("a", QRectF(100, 100, 100, 100)),
                                         square("b", QRectF(400, 100, 100, 100))};
    controller_.startConnectorMode();
    run({test::penDown(QPointF(150, 150)), test::penMove(QPointF(300, 150)),
         test::penMove(QPointF(410, 150)), test::penUp(QPointF(410, 150))});
    EXPECT_TRUE(controller_.currentPageStrokes().isEmpty());
    ASSERT_EQ(controller_.currentPageElements().size(), 3);
    const auto* c = elementAs<ConnectorElement>(controller_.currentPageElements()[2].get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->start.target, QStringLiteral("a"));
    EXPECT_EQ(c->end, (ConnectorEnd{400, 150, QStringLiteral("b"), ConnectorAnchor::left}));
    EXPECT_FALSE(controller_.connectorMode());
    EXPECT_EQ(controller_.paint().currentTool, BoardTool::pen);
}

}  // namespace
}  // namespace velnor
