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

#include <cstring>
#include <limits>
#include <memory>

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

BoardFileBytes readBoardFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(path, file.errorString());
    }
    const qint64 size = file.size();
    if (size < 0 || quint64(size) > std::numeric_limits<std::size_t>::max() - boardJsonPadding) {
        throw FileError(path, QStringLiteral("cannot tell the size"));
    }
    BoardFileBytes bytes{LargeBuffer(std::size_t(size) + boardJsonPadding), 0};
    // A file that shrank meanwhile is read as far as it goes.
    while (bytes.size < size) {
        const qint64 got = file.read(bytes.data() + bytes.size, size - bytes.size);
        if (got < 0) {
            throw FileError(path, file.errorString());
        }
        if (got == 0) {
            break;
        }
        bytes.size += got;
    }
    std::memset(bytes.data() + bytes.size, 0, boardJsonPadding);
    return bytes;
}

std::optional<BoardDocument> openBoardFileBytes(BoardFileBytes& file,
                                                const std::optional<BoardCipher::Sealer>& sealer) {
    if (!BoardCipher::isEncryptedBlob(QByteArrayView(file.data(), file.size))) {
        return tryBoardFromPaddedJson(QByteArrayView(file.data(), file.size));
    }
    if (!sealer) {
        return std::nullopt;
    }
    // The plain bytes lie inside the container, so the room after it is room after them.
    const std::optional<QByteArrayView> plain = sealer->openInPlace(file.data(), file.size);
    return plain ? tryBoardFromPaddedJson(*plain) : std::nullopt;
}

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
        BoardFileBytes bytes = readBoardFileBytes(path);
        std::optional<BoardCipher::Sealer> sealer;
        if (BoardCipher::isEncryptedBlob(QByteArrayView(bytes.data(), bytes.size))) {
            try {
                sealer = co_await cipher_.sealer();
            } catch (const CipherError&) {
                co_return std::nullopt;
            }
        }
        if (bytes.size < offThreadBytes) {
            co_return openBoardFileBytes(bytes, sealer);
        }
        // Opening and reading a large board is the slow part of opening it: a worker does it.
        QFuture<std::optional<BoardDocument>> reading =
            QtConcurrent::run([bytes = std::make_shared<BoardFileBytes>(std::move(bytes)),
                               sealer]() -> std::optional<BoardDocument> {
                try {
                    return openBoardFileBytes(*bytes, sealer);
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
    if (pointCount(document) < offThreadPoints) {
        // Small boards take less time than the trip to a worker and back.
        const BoardCipher::Sealer sealer = co_await cipher_.sealer();
        const QByteArray sealed = sealer.seal(boardToJson(document));
        writeFileAtomic(path, sealed);
        co_return;
    }
    // A large board takes a while to write out and seal, so a worker does it. Strokes never
    // change once made; elements may change in place on this thread meanwhile, so the
    // worker gets copies taken now, before anything can run in between.
    document.elements = copyElements(document.elements);
    for (BoardPage& page : document.pages) {
        page.elements = copyElements(page.elements);
    }
    const BoardCipher::Sealer sealer = co_await cipher_.sealer();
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
    const WorkerResult<QByteArray> sealed = co_await sealing;
    if (!sealed.value) {
        throw CipherError(sealed.error);
    }
    // No suspension from here to the rename: two saves can never interleave in one ".tmp".
    writeFileAtomic(path, *sealed.value);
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

QCoro::Task<QList<BoardSummary>> BoardStore::listBoardSummaries() {
    QStringList paths;
    for (const QString& name : boardFileNames()) {
        if (isSafeName(name.chopped(kBoardSuffix.size()))) {
            paths << QDir(boardsDir()).filePath(name);
        }
    }
    if (paths.isEmpty()) {
        co_return {};
    }
    // Without the key the encrypted boards are left out, as loadBoard leaves them out.
    std::optional<BoardCipher::Sealer> sealer;
    try {
        sealer = co_await cipher_.sealer();
    } catch (const CipherError&) {
    }
    // Opening the files is most of the work: one worker does it for all of them, in order.
    QFuture<QList<BoardSummary>> reading = QtConcurrent::run([paths, sealer] {
        QList<BoardSummary> summaries;
        for (const QString& path : paths) {
            try {
                const QByteArray bytes = readFileBytes(path);
                std::optional<QByteArray> plain;
                if (!BoardCipher::isEncryptedBlob(bytes)) {
                    plain = bytes;
                } else if (sealer) {
                    plain = sealer->open(bytes);
                }
                if (std::optional<BoardSummary> summary =
                        plain ? tryBoardSummaryFromJson(*plain) : std::nullopt) {
                    summaries.append(std::move(*summary));
                }
            } catch (const std::exception&) {
                // An unreadable file is left out, as listBoards leaves it out.
            }
        }
        return summaries;
    });
    co_return co_await reading;
}

int BoardStore::countBoardFiles() {
    return int(boardFileNames().size());
}

QCoro::Task<> BoardStore::writeThumbnail(QString id, std::optional<QByteArray> png) {
    try {
        const QString path = thumbnailFile(id);
        if (!png) {
            QFile::remove(path);
            co_return;
        }
        const QByteArray sealed = co_await cipher_.encryptBlob(*png);
        writeFileBytes(path, sealed, /*flush=*/true);
    } catch (...) {
        // An old thumbnail may stay; it is refreshed with the next save.
    }
}

}  // namespace velnor

namespace velnor {

QCoro::Task<std::optional<QByteArray>> BoardStore::readThumbnail(QString id) {
    try {
        const QString path = thumbnailFile(id);
        if (!QFileInfo(path).isFile()) {
            co_return std::nullopt;
        }
        const QByteArray bytes = readFileBytes(path);
        if (!BoardCipher::isEncryptedBlob(bytes)) {
            co_return std::nullopt;
        }
        const BoardCipher::Sealer sealer = co_await cipher_.sealer();
        co_return sealer.open(bytes);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace velnor
