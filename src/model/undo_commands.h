#pragma once

#include "model/elements.h"
#include "model/page_content.h"
#include "model/stroke.h"

#include <QList>

#include <memory>
#include <utility>
#include <vector>

namespace velnor {

// An undoable edit of one page's content. A command owns its data; it never shares an
// element with a page in either direction (apply and revert put copies on the page), so a
// later in-place change of the page cannot alter it, and it can be applied and reverted any
// number of times. It finds strokes and elements by id, never by position or identity.
class UndoCommand {
public:
    virtual ~UndoCommand() = default;
    virtual void apply(PageContent& page) const = 0;
    virtual void revert(PageContent& page) const = 0;
};

using UndoCommandPtr = std::unique_ptr<UndoCommand>;

class AddStrokeCommand final : public UndoCommand {
public:
    explicit AddStrokeCommand(StrokePtr stroke) : stroke(std::move(stroke)) {}
    void apply(PageContent& page) const override;
    void revert(PageContent& page) const override;

    const StrokePtr stroke;
};

class ReplaceStrokesCommand final : public UndoCommand {
public:
    ReplaceStrokesCommand(QList<StrokePtr> before, QList<StrokePtr> after)
        : before(std::move(before)), after(std::move(after)) {}
    void apply(PageContent& page) const override;
    void revert(PageContent& page) const override;

    const QList<StrokePtr> before;
    const QList<StrokePtr> after;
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

    const std::vector<UndoCommandPtr> commands;
};

}  // namespace velnor
