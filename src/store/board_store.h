#pragma once

#include "base/life_token.h"
#include "model/board_document.h"
#include "model/large_buffer.h"
#include "store/board_cipher.h"

#include <QByteArray>
#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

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
// Throws the program's own error when `document` was written by a newer version: written
// as this version writes it, it would lose what that version added.
void refuseNewerVersion(const BoardDocument& document);

class BoardStore {
public:
    // `dataDir` gives the data folder (appDataDir by default; it may throw).
    BoardStore(QString appName, BoardCipher& cipher, std::function<QString()> dataDir = nullptr);
    ~BoardStore();
    BoardStore(const BoardStore&) = delete;
    BoardStore& operator=(const BoardStore&) = delete;

    const QString& appName() const { return appName_; }
    // The boards folder (the data folder itself). Throws DataFolderError.
    QString boardsDir();
    // Throws UnsafeNameError for an id that is not a safe name, DataFolderError.
    QString boardFile(const QString& id);
    QString thumbnailFile(const QString& id);

    // The board, or nothing: missing, refused id, another key, damaged or unreadable.
    QCoro::Task<std::optional<BoardDocument>> loadBoard(QString id);
    // The board file's JSON text exactly as stored (decrypted when sealed), or nothing:
    // missing, refused id, another key or damaged. Whether it is a readable board is not
    // checked. Read and opened on a worker.
    QCoro::Task<std::optional<QByteArray>> loadBoardText(QString id);
    // Replaces the board file atomically; any failure (refused id, no key, full disk)
    // throws and leaves the previous file as it was. Written out, sealed and written to a
    // temporary file on a worker from a snapshot taken at the call; this thread only renames
    // it. A store destroyed meanwhile writes nothing and throws StoreClosedError.
    QCoro::Task<> saveBoard(BoardDocument document);

    // A file written on a worker to its own temporary file, waiting for its rename. Each in
    // flight for one file has its own: the first `path` + ".tmp", others ".tmp2", ".tmp3"...
    struct PendingFile {
        QString path;
        QString temporary;  // flushed to the disk
        int slot = 0;
    };
    // Writes `text` as the board file of `id`, sealed, exactly as given and atomically, as
    // saveBoard writes: for a board this version must not write in its own way (a later
    // version's board taken in from a package). The caller makes sure that `text` is a
    // readable board whose id is `id`. Throws as saveBoard.
    QCoro::Task<> saveBoardText(QString id, QByteArray text);

    // The two halves of saveBoard, for an owner that must look at its own state in between.
    struct SealedBoard : PendingFile {
        QString aside;  // a second name of the file it replaces (see linkAside)
        std::uint64_t order = 0;
    };
    // The worker's half (throws as saveBoard; the document's elements must be its own
    // copies).
    QCoro::Task<SealedBoard> sealBoard(BoardDocument document);
    // The rename, which never suspends. A board sealed before the one last renamed is older
    // than the file: it is dropped, not renamed. Throws FileError.
    void commitSealedBoard(const SealedBoard& sealed);
    // Removes the temporary file of a save given up (and, later, its second name of the file).
    void abandonSealedBoard(const SealedBoard& sealed);
    // The same for a save whose store is gone: touches no store.
    static void discardSealedBoard(const SealedBoard& sealed);

    // Every readable board, in folder order; unreadable ones are left out. A failing folder
    // listing throws, and so does a store destroyed meanwhile (StoreClosedError).
    QCoro::Task<QList<BoardDocument>> listBoards();
    // What listBoards gives, as summaries: the same boards in the same order, read without
    // building their content. Unlike listBoards, encrypted boards that cannot be opened for
    // want of the key throw the key's BoardKeyError, so that they are never shown as gone.
    // A summary index beside the boards, sealed with their key, holds each summary with its
    // file's size and time: only boards new or changed since are opened, and the index is
    // written again when anything changed. A missing or unreadable index is rebuilt. A store
    // destroyed while the key loads throws StoreClosedError.
    QCoro::Task<QList<BoardSummary>> listBoardSummaries();
    // The summary index's file: a cache, which may be deleted. Throws DataFolderError.
    QString summaryIndexFile();
    // How many board files the summary listings have opened, rather than taken from the
    // index.
    qsizetype boardFilesOpenedByListings() const { return boardFilesOpened_; }
    // The board files that did not read back while temporary files of an unfinished save
    // lie beside them: both are kept, as a leftover may be the only copy. Each is given once.
    // (The first listing of each board removes the leftovers of a board that reads.)
    QStringList takeKeptLeftovers();
    // The number of board files, without reading them.
    int countBoardFiles();
    // Replaces the thumbnail (sealed and written on a worker, renamed here), or deletes it
    // when `png` is empty. Never fails.
    QCoro::Task<> writeThumbnail(QString id, std::optional<QByteArray> png);
    // The decrypted thumbnail, or nothing: missing, refused id, another key or damaged.
    QCoro::Task<std::optional<QByteArray>> readThumbnail(QString id);

    // A thumbnail on its way to the file: sealed into its temporary file, or `empty` for an
    // empty page (the file is deleted), or `failed` when it could not be made (the old file
    // stays; `failure` says why, empty when nobody wanted it any more).
    struct SealedThumbnail : PendingFile {
        bool empty = false;
        bool failed = false;
        QString failure;
    };
    // Seals the PNG of `png` into a temporary file on a worker once it arrives, so the
    // caller's thread only renames it (writeSealedThumbnail, which never fails). The future
    // always completes: a thumbnail not written is given to abandonSealedThumbnail, or to
    // discardSealedThumbnail once the store is gone. Nothing is sealed once `wanted` (the
    // store's own life unless given) has ended: the thumbnail comes back failed. The sealing
    // counts as pool work until its future's value is taken: the caller holds an
    // OutstandingPoolWork from before it asks for the PNG until then.
    QCoro::Task<QFuture<SealedThumbnail>> sealThumbnail(QString id,
                                                        QFuture<std::optional<QByteArray>> png,
                                                        std::optional<LifeWatch> wanted = {});
    // True when the file now holds the thumbnail (or is gone for an empty page); one that
    // could not be written leaves the old file and logs why.
    bool writeSealedThumbnail(const SealedThumbnail& thumbnail);
    void abandonSealedThumbnail(const SealedThumbnail& thumbnail);
    static void discardSealedThumbnail(const SealedThumbnail& thumbnail);

    // Ends with the store: what resumes after a worker asks it before touching the store
    // again.
    LifeWatch lifeWatch() const { return life_.watch(); }

    // True while secure storage has not given the board key (its latest load failed).
    bool boardKeyUnavailable() const { return cipher_.keyUnavailable(); }

    // The file names that count as boards, in folder order.
    QStringList boardFileNames();

    // Board files from this size up are opened and read on a worker thread, so a large board
    // never stalls the screen. (Saves always seal on a worker.)
    qsizetype offThreadBytes = 2'000'000;

private:
    // sealBoard for the text `textWithRoom` gives on the worker, with BoardCipher::headerBytes
    // before it and BoardCipher::tagBytes after it.
    QCoro::Task<SealedBoard> sealText(QString id, std::function<QByteArray()> textWithRoom);
    std::pair<int, QString> takeTemporary(const QString& path);
    void releaseTemporary(const PendingFile& file);

    QString appName_;
    BoardCipher& cipher_;
    std::function<QString()> dataDir_;
    std::optional<QString> boardsDir_;
    // Per board file: the temporary-file slots in use, and the order of the save renamed
    // last. UI thread.
    QHash<QString, QSet<int>> slotsInUse_;
    QHash<QString, std::uint64_t> renamedOrder_;
    // Per board file: the order renamed last when a summary listing last looked at it.
    QHash<QString, std::uint64_t> listedOrder_;
    // Board files whose leftover temporary files were dealt with, and those kept unreported.
    QSet<QString> leftoversSwept_;
    QStringList keptLeftovers_;
    std::uint64_t orders_ = 0;
    qsizetype boardFilesOpened_ = 0;
    // Held by the listing worker that writes the summary index.
    std::shared_ptr<std::atomic<bool>> indexWriting_ = std::make_shared<std::atomic<bool>>(false);
    LifeToken life_;
};

// A save whose store was destroyed while its worker ran: nothing was written.
class StoreClosedError : public std::runtime_error {
public:
    StoreClosedError() : std::runtime_error("the board store was closed") {}
};

}  // namespace velnor
