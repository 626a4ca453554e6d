/*
 * Turns an undo command into a short text by trying one dynamic cast after another, so a test can
 * compare a whole command tree as one string. A type that no cast matches becomes "Other".
 */
#pragma once

#include "model/undo_commands.h"

#include <QString>
#include <QStringList>

namespace velnor::test {

// A command as its kind, composites with their parts in order and additions with their
// count: "Composite[ReplaceStrokes,AddElements(1)]".
inline QString kindOf(const UndoCommand& command) {
    if (const auto* c = dynamic_cast<const CompositeCommand*>(&command)) {
        QStringList parts;
        for (const UndoCommandPtr& part : c->commands) {
            // Recursion keeps nesting visible, as in "Composite[Composite[ReplaceStrokes],Other]";
            // an empty composite gives "Composite[]". Parts are dereferenced unchecked, so none
            // may be null.
            parts << kindOf(*part);
        }
        return QStringLiteral("Composite[%1]").arg(parts.join(u','));
    }
    if (dynamic_cast<const ReplaceStrokesCommand*>(&command)) {
        return QStringLiteral("ReplaceStrokes");
    }
    if (const auto* add = dynamic_cast<const AddElementsCommand*>(&command)) {
        return QStringLiteral("AddElements(%1)").arg(add->elements.size());
    }
    if (dynamic_cast<const RemoveElementsCommand*>(&command)) {
        return QStringLiteral("RemoveElements");
    }
    if (dynamic_cast<const ChangeElementCommand*>(&command)) {
        return QStringLiteral("ChangeElement");
    }
    return QStringLiteral("Other");
}

}  // namespace velnor::test
