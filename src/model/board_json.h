#pragma once

#include "model/board_document.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>
#include <stdexcept>

namespace velnor {

// The board file format, version 5: one compact UTF-8 JSON object. The writer puts the keys
// in a fixed order and writes optional keys only when they carry something; the reader
// upgrades older versions, fills defaults and refuses the whole board on a missing required
// key or a value of the wrong type.

// A board or element text that cannot be read. The message says what was wrong, never
// what the board contains beyond key names.
class BoardFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QByteArray boardToJson(const BoardDocument& document);
// boardToJson's text with `before` bytes ahead of it and `after` bytes after it, left
// uninitialised for the caller (e.g. to seal the text where it lies).
QByteArray boardToJsonWithRoom(const BoardDocument& document, qsizetype before, qsizetype after);
// Throws BoardFormatError.
BoardDocument boardFromJson(QByteArrayView text);
// Nothing when the text is not a readable board.
std::optional<BoardDocument> tryBoardFromJson(QByteArrayView text);

// What the library shows of a board, read without building its content: nothing when the
// full reader would refuse the board for anything outside its strokes and elements. The
// inside of strokes and elements is not checked.
std::optional<BoardSummary> tryBoardSummaryFromJson(QByteArrayView text);

// How many bytes after a text the reader may read ahead, when the text has them.
inline constexpr std::size_t boardJsonPadding = 64;
// As tryBoardFromJson, for a text followed by boardJsonPadding bytes that may be read (their
// content does not matter; they are never written): spares a large text the copy that
// makes that room.
std::optional<BoardDocument> tryBoardFromPaddedJson(QByteArrayView text);

// One element as the file writes it (the editor copies elements through this text).
QByteArray elementToJson(const BoardElement& element);
// A hash of what the element stores, as the file writes it: elements change in place, so
// caches tell an edited element by this.
std::size_t elementPrint(const BoardElement& element);
// The element factory. Throws BoardFormatError.
ElementPtr elementFromJson(QByteArrayView text);

inline constexpr int boardFormatVersion = 5;

// A later version wrote the board: rewriting it would drop what this version does not know.
inline bool writtenByNewerVersion(const BoardDocument& document) {
    return document.formatVersion > boardFormatVersion;
}

// What every board file name ends with.
inline constexpr QStringView boardFileSuffix = u".whiteboard.json";
// id + ".whiteboard.json"
QString boardFileName(const QString& boardId);
// "asset_" + name + ".b64"
QString cloudAssetFileName(const QString& assetName);
// The name ends with ".pdf", in any letter case.
bool isPdfName(const QString& assetName);

}  // namespace velnor
