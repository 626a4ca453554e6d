#include "store/board_store.h"

#include "base/file_io.h"
#include "base/safe_name.h"
#include "model/board_json.h"
#include "model/element_copy.h"
#include "store/app_data_dir.h"
#include "store/store_errors.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent>

namespace velnor {

namespace {

const QString kBoardSuffix = QStringLiteral(".whiteboard.json");

// What a worker hands back: a value, or the text of what went wrong. Exceptions never
// cross the thread.
template <typename T>
struct WorkerResult {
    std::optional<T> value;
    std::string error;
};

}  // namespace

BoardStore::BoardStore(QString appName, BoardCipher& cipher, std::function<QString()> dataDir)
    : appName_(std::move(appName)),
      cipher_(cipher),
      dataDir_(dataDir ? std::move(dataDir) : std::function<QString()>(appDataDir)) {}

QString BoardStore::boardsDir() {
    if (!boardsDir_) {
        boardsDir_ = dataDir_();
    }
    return *boardsDir_;
}

QString BoardStore::boardFile(const QString& id) {
    if (!isSafeName(id)) {
        throw UnsafeNameError(id);
    }
    return QDir(boardsDir()).filePath(boardFileName(id));
}

QString BoardStore::thumbnailFile(const QString& id) {
    if (!isSafeName(id)) {
        throw UnsafeNameError(id);
    }
    return QDir(boardsDir()).filePath(id + QStringLiteral(".thumb.png"));
}

QCoro::Task<std::optional<BoardDocument>> BoardStore::loadBoard(QString id) {
    try {
        const QString path = boardFile(id);
        if (!QFileInfo(path).isFile()) {
            co_return std::nullopt;
        }
        QByteArray bytes = readFileBytes(path);
        std::optional<BoardCipher::Sealer> sealer;
        if (BoardCipher::isEncryptedBlob(bytes)) {
            try {
                sealer = co_await cipher_.sealer();
            } catch (const CipherError&) {
                co_return std::nullopt;
            }
        }
        if (bytes.size() < offThreadBytes) {
            const std::optional<QByteArray> plain = sealer ? sealer->open(bytes) : bytes;
            co_return plain ? tryBoardFromJson(*plain) : std::nullopt;
        }
        // Opening and reading a large board is the slow part of opening it: a worker does it.
        QFuture<std::optional<BoardDocument>> reading =
            QtConcurrent::run([bytes = std::move(bytes), sealer]() -> std::optional<BoardDocument> {
                try {
                    const std::optional<QByteArray> plain = sealer ? sealer->open(bytes) : bytes;
                    return plain ? tryBoardFromJson(*plain) : std::nullopt;
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            });
        co_return co_await reading;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> BoardStore::saveBoard(BoardDocument document) {
    const QString path = boardFile(document.id);
    // Elements may change in place on this thread while the worker runs: it gets copies
    // taken now, before anything can run in between. Strokes never change once made.
    document.elements = copyElements(document.elements);
    for (BoardPage& page : document.pages) {
        page.elements = copyElements(page.elements);
    }
    const std::weak_ptr<const void> life = lifetime_;
    QCoro::Task<QByteArray> sealing = sealBoard(std::move(document));
    const QByteArray sealed = co_await std::move(sealing);
    if (life.expired()) {
        throw StoreClosedError();
    }
    // No suspension from here to the rename: two saves can never interleave in one ".tmp".
    writeFileAtomic(path, sealed);
}

QCoro::Task<QByteArray> BoardStore::sealBoard(BoardDocument document) {
    boardFile(document.id);  // a refused id costs no work
    const std::weak_ptr<const void> life = lifetime_;
    const BoardCipher::Sealer sealer = co_await cipher_.sealer();
    if (life.expired()) {
        throw StoreClosedError();
    }
    // Even a small board's text and encryption stay off this thread: the screen only takes
    // the snapshot and the rename.
    QFuture<WorkerResult<QByteArray>> sealing =
        QtConcurrent::run([document = std::move(document), sealer] {
            WorkerResult<QByteArray> result;
            try {
                result.value = sealer.seal(boardToJson(document));
            } catch (const std::exception& e) {
                result.error = e.what();
            }
            return result;
        });
    WorkerResult<QByteArray> sealed = co_await sealing;
    if (!sealed.value) {
        throw CipherError(sealed.error);
    }
    co_return std::move(*sealed.value);
}

void BoardStore::writeSealedBoard(const QString& id, QByteArrayView sealed) {
    writeFileAtomic(boardFile(id), sealed);
}

QStringList BoardStore::boardFileNames() {
    QDir dir(boardsDir());
    if (!dir.exists()) {
        throw FileError(dir.path(), QStringLiteral("cannot list the folder"));
    }
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (name.size() > kBoardSuffix.size() && name.endsWith(kBoardSuffix, Qt::CaseSensitive)) {
            names << name;
        }
    }
    return names;
}

QCoro::Task<QList<BoardDocument>> BoardStore::listBoards() {
    QList<BoardDocument> boards;
    for (const QString& name : boardFileNames()) {
        std::optional<BoardDocument> board = co_await loadBoard(name.chopped(kBoardSuffix.size()));
        if (board) {
            boards.append(std::move(*board));
        }
    }
    co_return boards;
}

int BoardStore::countBoardFiles() {
    return int(boardFileNames().size());
}

QCoro::Task<> BoardStore::writeThumbnail(QString id, std::optional<QByteArray> png) {
    QCoro::Task<QFuture<SealedThumbnail>> sealing =
        sealThumbnail(QtFuture::makeReadyFuture(std::move(png)));
    QFuture<SealedThumbnail> sealed = co_await std::move(sealing);
    const SealedThumbnail thumbnail = co_await sealed;
    writeSealedThumbnail(id, thumbnail);
}

QCoro::Task<QFuture<BoardStore::SealedThumbnail>> BoardStore::sealThumbnail(
    QFuture<std::optional<QByteArray>> png) {
    std::optional<BoardCipher::Sealer> sealer;
    try {
        sealer = co_await cipher_.sealer();
    } catch (...) {
        co_return QtFuture::makeReadyFuture(SealedThumbnail{std::nullopt, true});
    }
    co_return png.then(QtFuture::Launch::Async,
                       [sealer = *sealer](std::optional<QByteArray> bytes) {
                           SealedThumbnail sealed;
                           try {
                               if (bytes) {
                                   sealed.bytes = sealer.seal(*bytes);
                               }
                           } catch (...) {
                               sealed.failed = true;
                           }
                           return sealed;
                       });
}

void BoardStore::writeSealedThumbnail(const QString& id, const SealedThumbnail& thumbnail) {
    if (thumbnail.failed) {
        return;  // the old thumbnail stays until the next save
    }
    try {
        const QString path = thumbnailFile(id);
        if (!thumbnail.bytes) {
            QFile::remove(path);
            return;
        }
        writeFileBytes(path, *thumbnail.bytes, /*flush=*/true);
    } catch (...) {
    }
}

}  // namespace velnor
