#pragma once

#include "model/elements.h"
#include "model/stroke.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// Page 2 and later of a stored board.
struct BoardPage {
    QList<StrokePtr> strokes;
    QList<ElementPtr> elements;
};

// A stored board: what is saved, loaded, listed and transferred. A value: a changed board
// is a new document. Copies share the stroke, element and page lists (QList is shared
// until written), so copying is cheap.
struct BoardDocument {
    QString id;  // "b" + creation time in microseconds
    QString title;
    std::int64_t modifiedAt = 0;  // UTC, microseconds since the epoch
    QList<StrokePtr> strokes;     // page 1
    QList<ElementPtr> elements;   // page 1
    QList<BoardPage> pages;       // pages 2..n
    int page = 0;                 // current page over all pages, 0..pages.size()
    // A BoardBackground name; a name that is no value's name is kept and opens as plain.
    QString background = QStringLiteral("plain");
    Argb paper = 0xFFFFFFFF;
    QString notebook;
    QString section;
    // The format version the file was read from (the writer always writes its own, 5): a
    // later one holds what this version cannot keep.
    std::int64_t formatVersion = 5;
};

// What a card of the library shows of a board, read without its content.
struct BoardSummary {
    QString id;
    QString title;
    std::int64_t modifiedAt = 0;  // UTC, microseconds since the epoch
    QString notebook;
    QString section;
    int pageCount = 1;

    friend bool operator==(const BoardSummary&, const BoardSummary&) = default;
};

BoardSummary summaryOf(const BoardDocument& document);

int boardPageCount(const BoardDocument& document);
bool isBoardDocumentEmpty(const BoardDocument& document);

struct BoardDocumentChanges {
    std::optional<QString> id = {};
    std::optional<QString> title = {};
    std::optional<std::int64_t> modifiedAt = {};
    std::optional<QString> notebook = {};
    std::optional<QString> section = {};
};

// The points of every stroke of every page.
qsizetype pointCount(const BoardDocument& document);

// A new document with the given fields replaced; the lists are shared with the source.
BoardDocument copyBoardDocumentWith(const BoardDocument& document,
                                    const BoardDocumentChanges& changes);

}  // namespace velnor
