#pragma once

#include "model/board_document.h"
#include "model/large_buffer.h"
#include "store/board_cipher.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace velnor {

// A board file's bytes with boardJsonPadding bytes of room after them, so the JSON, once
// opened where it lies, is read there too: a large board is read, opened and parsed without
// a copy.
struct BoardFileBytes {
    LargeBuffer buffer;
    qsizetype size = 0;
    char* data() const { return buffer.data(); }
};
// Throws FileError.
BoardFileBytes readBoardFileBytes(const QString& path);
// The board in `file`: opened in place when it is a container (with `sealer`; nothing
// without one), then read. Nothing when it cannot be opened or is not a readable board.
std::optional<BoardDocument> openBoardFileBytes(BoardFileBytes& file,
                                                const std::optional<BoardCipher::Sealer>& sealer);

// The board files of the data folder: id + ".whiteboard.json" (an encrypted board) and
// id + ".thumb.png" (an encrypted thumbnail). Ids must be safe names: anything else is never
// read, written or deleted. UI thread; one instance for the program.
class BoardStore {
public:
    // `dataDir` gives the data folder (appDataDir by default; it may throw).
    BoardStore(QString appName, BoardCipher& cipher, std::function<QString()> dataDir = nullptr);

    const QString& appName() const { return appName_; }
    // The boards folder (the data folder itself). Throws DataFolderError.
    QString boardsDir();
    // Throws UnsafeNameError for an id that is not a safe name, DataFolderError.
    QString boardFile(const QString& id);
    QString thumbnailFile(const QString& id);

    // The board, or nothing: missing, refused id, another key, damaged or unreadable.
    QCoro::Task<std::optional<BoardDocument>> loadBoard(QString id);
    // Replaces the board file atomically; any failure (refused id, no key, full disk)
    // throws and leaves the previous file as it was.
    QCoro::Task<> saveBoard(BoardDocument document);
    // Every readable board, in folder order; unreadable ones are left out. A failing folder
    // listing throws.
    QCoro::Task<QList<BoardDocument>> listBoards();
    // What listBoards gives, as summaries: the same boards in the same order, read without
    // building their content.
    QCoro::Task<QList<BoardSummary>> listBoardSummaries();
    // The number of board files, without reading them.
    int countBoardFiles();
    // Writes the thumbnail in place, or deletes it when `png` is empty. Never fails.
    QCoro::Task<> writeThumbnail(QString id, std::optional<QByteArray> png);
    // The decrypted thumbnail, or nothing: missing, refused id, another key or damaged.
    QCoro::Task<std::optional<QByteArray>> readThumbnail(QString id);

    // True while secure storage has not given the board key (its latest load failed).
    bool boardKeyUnavailable() const { return cipher_.keyUnavailable(); }

    // The file names that count as boards, in folder order.
    QStringList boardFileNames();

    // Boards from this size up are written out and sealed, or opened and read, on a worker
    // thread, so a large board never stalls the screen.
    qsizetype offThreadPoints = 50'000;
    qsizetype offThreadBytes = 2'000'000;

private:
    QString appName_;
    BoardCipher& cipher_;
    std::function<QString()> dataDir_;
    std::optional<QString> boardsDir_;
};

}  // namespace velnor
