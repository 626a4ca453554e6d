#pragma once

#include "model/board_document.h"
#include "store/board_cipher.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velnor {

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
    // throws and leaves the previous file as it was. Written out, sealed and written to a
    // temporary file on a worker from a snapshot taken at the call; this thread only renames
    // it. A store destroyed meanwhile writes nothing and throws StoreClosedError.
    QCoro::Task<> saveBoard(BoardDocument document);

    // The two halves of saveBoard, for an owner that must look at its own state in between.
    struct SealedBoard {
        QString path;       // the board file
        QString temporary;  // the sealed board, flushed to the disk, waiting for its rename
        QString aside;      // a second name of the file it replaces (see linkAside)
        int slot = 0;
        std::uint64_t order = 0;
    };
    // The worker's half (throws as saveBoard; the document's elements must be its own
    // copies). Each save in flight has its own temporary file: the first `path` + ".tmp",
    // others ".tmp2", ".tmp3" and so on.
    QCoro::Task<SealedBoard> sealBoard(BoardDocument document);
    // The rename, which never suspends. A board sealed before the one last renamed is older
    // than the file: it is dropped, not renamed. Throws FileError.
    void commitSealedBoard(const SealedBoard& sealed);
    // Removes the temporary file of a save given up (and, later, its second name of the file).
    void abandonSealedBoard(const SealedBoard& sealed);
    // The same for a save whose store is gone: touches no store.
    static void discardSealedBoard(const SealedBoard& sealed);

    // Every readable board, in folder order; unreadable ones are left out. A failing folder
    // listing throws.
    QCoro::Task<QList<BoardDocument>> listBoards();
    // The number of board files, without reading them.
    int countBoardFiles();
    // Writes the thumbnail in place, or deletes it when `png` is empty. Never fails.
    QCoro::Task<> writeThumbnail(QString id, std::optional<QByteArray> png);
    // A thumbnail on its way to the file: the sealed PNG, or nothing for an empty page
    // (the file is deleted); `failed` when it could not be made, and the old file stays.
    struct SealedThumbnail {
        std::optional<QByteArray> bytes;
        bool failed = false;
    };
    // Seals the PNG of `png` on the thread that finishes it, so the caller's thread only
    // writes the result (writeSealedThumbnail, which never fails).
    QCoro::Task<QFuture<SealedThumbnail>> sealThumbnail(QFuture<std::optional<QByteArray>> png);
    void writeSealedThumbnail(const QString& id, const SealedThumbnail& thumbnail);

    // Expires with the store: what resumes after a worker looks at it before touching the
    // store again.
    std::weak_ptr<const void> lifetime() const { return lifetime_; }

    // True while secure storage has not given the board key (its latest load failed).
    bool boardKeyUnavailable() const { return cipher_.keyUnavailable(); }

    // The file names that count as boards, in folder order.
    QStringList boardFileNames();

    // Board files from this size up are opened and read on a worker thread, so a large board
    // never stalls the screen. (Saves always seal on a worker.)
    qsizetype offThreadBytes = 2'000'000;

private:
    QString appName_;
    BoardCipher& cipher_;
    std::function<QString()> dataDir_;
    std::optional<QString> boardsDir_;
    // Per board file: the temporary-file slots in use, and the order of the save renamed
    // last. UI thread.
    QHash<QString, QSet<int>> slotsInUse_;
    QHash<QString, std::uint64_t> renamedOrder_;
    std::uint64_t orders_ = 0;
    std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

// A save whose store was destroyed while its worker ran: nothing was written.
class StoreClosedError : public std::runtime_error {
public:
    StoreClosedError() : std::runtime_error("the board store was closed") {}
};

}  // namespace velnor
