#pragma once

#include "model/elements.h"
#include "model/page_content.h"
#include "model/stroke.h"

#include <QList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace velnor {

// The stroke to hold in place of `stroke`, or null to keep it.
using StrokeReplacement = std::function<StrokePtr(const StrokePtr& stroke)>;

// An undoable edit of one page's content. A command owns its data; it never shares an
// element with a page in either direction (apply and revert put copies on the page), so a
// later in-place change of the page cannot alter it, and it can be applied and reverted any
// number of times. It finds strokes and elements by id, never by position or identity.
class UndoCommand {
public:
    virtual ~UndoCommand() = default;
    virtual void apply(PageContent& page) const = 0;
    virtual void revert(PageContent& page) const = 0;
    // Swaps the strokes it would put on a page for their replacements, for a change that is
    // nobody's edit (a recording that was not kept) and that no undo or redo may take back.
    virtual void replaceStrokes(const StrokeReplacement& replacement) { (void)replacement; }
};

using UndoCommandPtr = std::unique_ptr<UndoCommand>;

// Puts each stroke's replacement in its place.
void replaceStrokesIn(QList<StrokePtr>& strokes, const StrokeReplacement& replacement);

class AddStrokeCommand final : public UndoCommand {
public:
    explicit AddStrokeCommand(StrokePtr stroke) : stroke(std::move(stroke)) {}
    void apply(PageContent& page) const override;
    void revert(PageContent& page) const override;
    void replaceStrokes(const StrokeReplacement& replacement) override;

    StrokePtr stroke;
};

class ReplaceStrokesCommand final : public UndoCommand {
public:
    ReplaceStrokesCommand(QList<StrokePtr> before, QList<StrokePtr> after)
        : before(std::move(before)), after(std::move(after)) {}
    void apply(PageContent& page) const override;
    void revert(PageContent& page) const override;
    void replaceStrokes(const StrokeReplacement& replacement) override;

    QList<StrokePtr> before;
    QList<StrokePtr> after;
};

class AddElementsCommand final : public UndoCommand {
public:
    explicit AddElementsCommand(QList<ElementPtr> elements);
    void apply(PageContent& page) const override;
    void revert(PageContent& page) const override;

    const QList<ElementPtr> elements;
};

class RemoveElementsCommand final : public UndoCommand {
public:
    // The indexes are those in the element list before the removal.
    explicit RemoveElementsCommand(QList<std::pair<int, ElementPtr>> removed);
    void apply(PageContent& page) const override;
    void revert(PageContent& page) const override;

    const QList<std::pair<int, ElementPtr>> removed;
};

class ReplaceElementsCommand final : public UndoCommand {
public:
    ReplaceElementsCommand(QList<ElementPtr> before, QList<ElementPtr> after);
    void apply(PageContent& page) const override;
    void revert(PageContent& page) const override;

    const QList<ElementPtr> before;
    const QList<ElementPtr> after;
};

class ChangeElementCommand final : public UndoCommand {
public:
    // `before` and `after` carry the same id.
    ChangeElementCommand(const BoardElement& before, const BoardElement& after);
    void apply(PageContent& page) const override;
    void revert(PageContent& page) const override;

    const ElementPtr before;
    const ElementPtr after;
};

// Several commands as one undo step: applied in order, reverted in reverse order.
class CompositeCommand final : public UndoCommand {
public:
    explicit CompositeCommand(std::vector<UndoCommandPtr> commands)
        : commands(std::move(commands)) {}
    void apply(PageContent& page) const override;
    void revert(PageContent& page) const override;
    void replaceStrokes(const StrokeReplacement& replacement) override;

    const std::vector<UndoCommandPtr> commands;
};

}  // namespace velnor
