#include "store/board_store.h"

#include "base/file_io.h"
#include "base/safe_name.h"
#include "model/board_json.h"
#include "store/app_data_dir.h"
#include "store/store_errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velnor {

namespace {

const QString kBoardSuffix = QStringLiteral(".whiteboard.json");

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
        const std::optional<QByteArray> plain = co_await cipher_.decryptBlob(readFileBytes(path));
        if (!plain) {
            co_return std::nullopt;
        }
        co_return tryBoardFromJson(*plain);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> BoardStore::saveBoard(BoardDocument document) {
    const QString path = boardFile(document.id);
    const QByteArray sealed = co_await cipher_.encryptBlob(boardToJson(document));
    // No suspension from here to the rename: two saves can never interleave in one ".tmp".
    writeFileAtomic(path, sealed);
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
