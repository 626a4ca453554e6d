#include "model/undo_commands.h"

#include "model/element_copy.h"

#include <QSet>

#include <algorithm>

namespace velnor {

namespace {

QSet<QString> idsOf(const QList<ElementPtr>& elements) {
    QSet<QString> ids;
    for (const ElementPtr& e : elements) {
        ids.insert(e->id);
    }
    return ids;
}

void removeIds(QList<ElementPtr>& elements, const QSet<QString>& ids) {
    elements.removeIf([&](const ElementPtr& e) { return ids.contains(e->id); });
}

void setStrokes(StrokeList& strokes, const QList<StrokePtr>& with) {
    strokeListClear(strokes);
    strokeListAddAll(strokes, with);
}

void putCopyInPlace(QList<ElementPtr>& elements, const BoardElement& element) {
    for (ElementPtr& e : elements) {
        if (e->id == element.id) {
            e = copyElement(element);
            return;
        }
    }
}

}  // namespace

void replaceStrokesIn(QList<StrokePtr>& strokes, const StrokeReplacement& replacement) {
    for (StrokePtr& stroke : strokes) {
        if (StrokePtr other = replacement(stroke)) {
            stroke = std::move(other);
        }
    }
}

void AddStrokeCommand::apply(PageContent& page) const {
    strokeListAdd(page.strokes, stroke);
}

void AddStrokeCommand::revert(PageContent& page) const {
    const QString id = stroke->id;
    strokeListRemoveWhere(page.strokes, [&](const Stroke& s) { return s.id == id; });
}

void AddStrokeCommand::replaceStrokes(const StrokeReplacement& replacement) {
    if (StrokePtr other = replacement(stroke)) {
        stroke = std::move(other);
    }
}

void ReplaceStrokesCommand::apply(PageContent& page) const {
    setStrokes(page.strokes, after);
}

void ReplaceStrokesCommand::revert(PageContent& page) const {
    setStrokes(page.strokes, before);
}

void ReplaceStrokesCommand::replaceStrokes(const StrokeReplacement& replacement) {
    replaceStrokesIn(before, replacement);
    replaceStrokesIn(after, replacement);
}

AddElementsCommand::AddElementsCommand(QList<ElementPtr> elements_)
    : elements(copyElements(elements_)) {}

void AddElementsCommand::apply(PageContent& page) const {
    for (const ElementPtr& e : elements) {
        const bool present = std::any_of(page.elements.begin(), page.elements.end(),
                                         [&](const ElementPtr& p) { return p->id == e->id; });
        if (!present) {
            page.elements.append(copyElement(*e));
        }
    }
}

void AddElementsCommand::revert(PageContent& page) const {
    removeIds(page.elements.edit(), idsOf(elements));
}

RemoveElementsCommand::RemoveElementsCommand(QList<std::pair<int, ElementPtr>> removed_)
    : removed([&] {
          for (auto& [index, element] : removed_) {
              element = copyElement(*element);
          }
          std::stable_sort(removed_.begin(), removed_.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
          return removed_;
      }()) {}

void RemoveElementsCommand::apply(PageContent& page) const {
    QSet<QString> ids;
    for (const auto& [index, element] : removed) {
        ids.insert(element->id);
    }
    removeIds(page.elements.edit(), ids);
}

void RemoveElementsCommand::revert(PageContent& page) const {
    // Smallest index first, so the recorded order comes back.
    for (const auto& [index, element] : removed) {
        const qsizetype at = std::clamp<qsizetype>(index, 0, page.elements.size());
        page.elements.insert(at, copyElement(*element));
    }
}

ReplaceElementsCommand::ReplaceElementsCommand(QList<ElementPtr> before_, QList<ElementPtr> after_)
    : before(copyElements(before_)), after(copyElements(after_)) {}

void ReplaceElementsCommand::apply(PageContent& page) const {
    page.elements = copyElements(after);
}

void ReplaceElementsCommand::revert(PageContent& page) const {
    page.elements = copyElements(before);
}

ChangeElementCommand::ChangeElementCommand(const BoardElement& before_, const BoardElement& after_)
    : before(copyElement(before_)), after(copyElement(after_)) {}

void ChangeElementCommand::apply(PageContent& page) const {
    putCopyInPlace(page.elements.edit(), *after);
}

void ChangeElementCommand::revert(PageContent& page) const {
    putCopyInPlace(page.elements.edit(), *before);
}

void CompositeCommand::apply(PageContent& page) const {
    for (const UndoCommandPtr& command : commands) {
        command->apply(page);
    }
}

void CompositeCommand::revert(PageContent& page) const {
    for (auto it = commands.rbegin(); it != commands.rend(); ++it) {
        (*it)->revert(page);
    }
}

void CompositeCommand::replaceStrokes(const StrokeReplacement& replacement) {
    for (const UndoCommandPtr& command : commands) {
        command->replaceStrokes(replacement);
    }
}

}  // namespace velnor
