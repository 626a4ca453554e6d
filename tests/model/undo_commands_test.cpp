#include "model/undo_commands.h"

#include "model/board_json.h"
#include "model/element_copy.h"
#include "support/strokes.h"

#include <gtest/gtest.h>

namespace velnor {
namespace {

StrokePtr pointStroke(const char* id) {
    auto s = test::stroke(id);
    s->points = {StrokePoint{1, 1, 1}};
    return s;
}

ElementPtr shape(const char* id, double x = 0) {
    auto e = std::make_shared<ShapeElement>();
    e->id = QString::fromLatin1(id);
    e->x = x;
    return e;
}

// The page as text: stroke ids and every element as the file writes it, in order.
QString snapshot(const PageContent& page) {
    QString text;
    for (const StrokePtr& s : page.strokes.items()) {
        text += s->id + QLatin1Char(',');
    }
    text += QLatin1Char('|');
    for (const ElementPtr& e : page.elements) {
        text += QString::fromUtf8(elementToJson(*e));
    }
    return text;
}

PageContent samplePage() {
    PageContent page;
    strokeListAddAll(page.strokes, {pointStroke("s1"), pointStroke("s2")});
    page.elements = {shape("a", 1), shape("b", 2), shape("c", 3)};
    return page;
}

TEST(UndoCommands, ApplyThenRevertRestoresThePageExactly) {
    std::vector<UndoCommandPtr> composite;
    composite.push_back(std::make_unique<ReplaceStrokesCommand>(
        QList<StrokePtr>{pointStroke("s1"), pointStroke("s2")},
        QList<StrokePtr>{pointStroke("s3")}));
    composite.push_back(std::make_unique<AddElementsCommand>(QList<ElementPtr>{shape("d")}));
    const PageContent base = samplePage();
    ShapeElement moved = static_cast<const ShapeElement&>(*base.elements[1]);
    moved.x = 99;

    struct Case {
        const char* name;
        std::shared_ptr<UndoCommand> command;
    };
    const Case cases[] = {
        {"add stroke", std::make_shared<AddStrokeCommand>(pointStroke("s9"))},
        {"replace strokes", std::make_shared<ReplaceStrokesCommand>(
                                base.strokes.items(), QList<StrokePtr>{pointStroke("x")})},
        {"add elements",
         std::make_shared<AddElementsCommand>(QList<ElementPtr>{shape("n"), shape("m")})},
        {"replace elements",
         std::make_shared<ReplaceElementsCommand>(
             base.elements, QList<ElementPtr>{base.elements[2], base.elements[0]})},
        {"change element", std::make_shared<ChangeElementCommand>(*base.elements[1], moved)},
        {"composite", std::make_shared<CompositeCommand>(std::move(composite))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageContent page = samplePage();
        const QString before = snapshot(page);
        c.command->apply(page);
        const QString applied = snapshot(page);
        EXPECT_NE(applied, before);
        c.command->revert(page);
        EXPECT_EQ(snapshot(page), before);
        c.command->apply(page);  // again: commands are reusable
        EXPECT_EQ(snapshot(page), applied);
    }

    // Removal with the indexes recorded before the removal.
    PageContent page = samplePage();
    const QString before = snapshot(page);
    const RemoveElementsCommand remove({{2, page.elements[2]}, {0, page.elements[0]}});
    page.elements.removeAt(2);
    page.elements.removeAt(0);
    remove.revert(page);
    EXPECT_EQ(snapshot(page), before);
    remove.apply(page);
    EXPECT_EQ(page.elements.size(), 1);
}

TEST(UndoCommands, TheCommandsCopiesNeverFollowThePage) {
    PageContent page;
    const AddElementsCommand add({shape("a", 5)});
    add.apply(page);
    page.elements[0]->x = 500;  // the user moves the new element
    add.revert(page);
    add.apply(page);
    EXPECT_EQ(page.elements[0]->x, 5) << "redo brings back the unmoved version";

    ElementPtr live = shape("b", 1);
    const ChangeElementCommand change(*live, *shape("b", 2));
    live->x = 40;  // the caller's element changes after the command was made
    page.elements = {live};
    change.revert(page);
    EXPECT_EQ(page.elements[0]->x, 1);
    EXPECT_NE(page.elements[0].get(), live.get());
}

TEST(UndoCommands, EdgeCasesOfIdsAndIndexes) {
    PageContent page;
    const AddElementsCommand add({shape("a")});
    add.apply(page);
    add.apply(page);
    EXPECT_EQ(page.elements.size(), 1) << "an id already present is skipped";

    strokeListAddAll(page.strokes, {pointStroke("dup"), pointStroke("dup"), pointStroke("other")});
    AddStrokeCommand(pointStroke("dup")).revert(page);
    ASSERT_EQ(page.strokes.size(), 1);
    EXPECT_EQ(page.strokes.at(0)->id, QStringLiteral("other"));

    page.elements = {shape("keep")};
    const RemoveElementsCommand remove({{3, shape("y")}, {1, shape("x")}});
    remove.revert(page);
    QStringList ids;
    for (const ElementPtr& e : page.elements) {
        ids << e->id;
    }
    EXPECT_EQ(ids, (QStringList{u"keep"_qs, u"x"_qs, u"y"_qs}));

    const ChangeElementCommand gone(*shape("missing", 1), *shape("missing", 2));
    gone.apply(page);
    gone.revert(page);
    EXPECT_EQ(page.elements.size(), 3);

    PageContent counters;
    const AddStrokeCommand addStroke(pointStroke("s"));
    addStroke.apply(counters);
    EXPECT_EQ(counters.strokes.structuralVersion(), 0u);
    addStroke.revert(counters);
    EXPECT_EQ(counters.strokes.structuralVersion(), 1u);
}

TEST(UndoCommands, ACompositeRevertsInReverseOrder) {
    // Elements first, then strokes: the element step sees the strokes still applied.
    std::vector<QString> order;
    struct Recorder final : UndoCommand {
        Recorder(std::vector<QString>& log, QString name) : log(log), name(std::move(name)) {}
        void apply(PageContent&) const override { log.push_back(u"apply "_qs + name); }
        void revert(PageContent&) const override { log.push_back(u"revert "_qs + name); }
        std::vector<QString>& log;
        QString name;
    };
    std::vector<UndoCommandPtr> steps;
    steps.push_back(std::make_unique<Recorder>(order, u"strokes"_qs));
    steps.push_back(std::make_unique<Recorder>(order, u"elements"_qs));
    const CompositeCommand composite(std::move(steps));
    PageContent page;
    composite.apply(page);
    composite.revert(page);
    EXPECT_EQ(order, (std::vector<QString>{u"apply strokes"_qs, u"apply elements"_qs,
                                           u"revert elements"_qs, u"revert strokes"_qs}));
}

}  // namespace
}  // namespace velnor
