/*
 * Answers questions about a stored board and makes changed copies of it. Page 1 lives in the
 * document's own lists and later pages in `pages`, so whatever covers the whole board has to
 * combine both.
 */
#include "model/board_document.h"

#include <algorithm>

namespace velnor {

BoardSummary summaryOf(const BoardDocument& document) {
    return BoardSummary{document.id,       document.title,   document.modifiedAt,
                        document.notebook, document.section, boardPageCount(document)};
}

int boardPageCount(const BoardDocument& document) {
    // The added 1 is page 1, so a board with no further pages counts 1.
    return int(document.pages.size()) + 1;
}

bool isBoardDocumentEmpty(const BoardDocument& document) {
    // Only strokes and elements count: a board with a title or with several blank pages is still
    // empty.
    return document.strokes.isEmpty() && document.elements.isEmpty() &&
           std::all_of(document.pages.begin(), document.pages.end(), [](const BoardPage& p) {
               return p.strokes.isEmpty() && p.elements.isEmpty();
           });
}

qsizetype pointCount(const BoardDocument& document) {
    qsizetype points = pointCount(document.strokes);
    for (const BoardPage& page : document.pages) {
        points += pointCount(page.strokes);
    }
    return points;
}

BoardDocument copyBoardDocumentWith(const BoardDocument& document,
                                    const BoardDocumentChanges& changes) {
    BoardDocument copy = document;
    // An unset field keeps the source's value. A set but empty string does replace it, which is
    // how a notebook or section is cleared.
    if (changes.id)
        copy.id = *changes.id;
    if (changes.title)
        copy.title = *changes.title;
    if (changes.modifiedAt)
        copy.modifiedAt = *changes.modifiedAt;
    if (changes.notebook)
        copy.notebook = *changes.notebook;
    if (changes.section)
        copy.section = *changes.section;
    return copy;
}

}  // namespace velnor
