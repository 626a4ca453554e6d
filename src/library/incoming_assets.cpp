#include "library/incoming_assets.h"

#include "base/file_io.h"
#include "base/id_stamp.h"
#include "library/board_package_limits.h"
#include "model/board_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velnor {

namespace {

// The incoming asset's name when another asset holds the name: the part before the first
// "_" (of the name without its extension), "_", a new stamp and the extension. Nothing when
// that is no name a package may carry.
std::optional<QString> freshIncomingName(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    QString stem = dot < 0 ? name : name.left(dot);
    if (const qsizetype underscore = stem.indexOf(u'_'); underscore >= 0) {
        stem.truncate(underscore);
    }
    const QString stamp = u'_' + QString::number(idStamps().next());
    // A long name gives up the end of its stem rather than its stamp or its extension.
    stem.truncate(
        std::max<qsizetype>(0, maxPackageAssetNameLength - stamp.size() - extension.size()));
    const QString fresh = stem + stamp + extension;
    if (!isPackageAssetName(fresh)) {
        return std::nullopt;
    }
    return fresh;
}

// A temporary name no other writer of the folder uses: the store's own writes take ".tmp".
QString batchTemporaryOf(const QString& path) {
    static std::atomic<quint64> next{1};
    return path + QStringLiteral(".tmp") + QString::number(1000 + next++);
}

// The plain bytes of the stored asset at `path`, or nothing when it cannot be read or opened.
std::optional<QByteArray> storedPlainBytes(const QString& path, bool pdf,
                                           const std::optional<BoardCipher::Sealer>& sealer) {
    try {
        QByteArray bytes = readFileBytes(path);
        if (pdf) {
            return bytes;
        }
        if (!sealer) {
            return std::nullopt;
        }
        return sealer->open(bytes);
    } catch (const FileError&) {
        return std::nullopt;
    }
}

// Every file written so far on the disk at once. Where the system cannot do that for one
// file system, each file is flushed.
void syncWritten(const QString& dir, const QStringList& temporaries) {
#ifdef __linux__
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        const bool synced = ::syncfs(fd) == 0;
        ::close(fd);
        if (synced) {
            return;
        }
    }
#else
    Q_UNUSED(dir);
#endif
    for (const QString& tmp : temporaries) {
        try {
            syncFileToDisk(tmp);
        } catch (const FileError&) {
            // The rename below still replaces nothing: the asset is new.
        }
    }
}

}  // namespace

QHash<QString, QString> writeIncomingAssets(const QString& dir,
                                            const std::optional<BoardCipher::Sealer>& sealer,
                                            QList<std::pair<QString, QByteArray>> assets) {
    struct Pending {
        QString name;
        QString storedAs;
        QString path;
        QString temporary;
    };
    QHash<QString, QString> stored;
    QList<Pending> pending;
    QStringList temporaries;
    const QDir folder(dir);
    for (auto& [name, bytes] : assets) {
        const bool pdf = isPdfName(name);
        QString storedAs = name;
        QString path = folder.filePath(name);
        if (QFileInfo(path).isFile()) {
            if (storedPlainBytes(path, pdf, sealer) == bytes) {
                stored.insert(name, name);
                continue;
            }
            const std::optional<QString> fresh = freshIncomingName(name);
            if (!fresh || QFileInfo::exists(folder.filePath(*fresh))) {
                continue;
            }
            storedAs = *fresh;
            path = folder.filePath(storedAs);
        }
        if (!pdf && !sealer) {
            continue;
        }
        const QByteArray content = pdf ? std::move(bytes) : sealer->seal(bytes);
        bytes = QByteArray();
        const QString temporary = batchTemporaryOf(path);
        try {
            writeFileBytes(temporary, content);
        } catch (const FileError&) {
            QFile::remove(temporary);
            continue;
        }
        pending.append({name, storedAs, path, temporary});
        temporaries.append(temporary);
    }
    if (pending.isEmpty()) {
        return stored;
    }
    syncWritten(dir, temporaries);
    for (const Pending& file : std::as_const(pending)) {
        try {
            replaceWithTemporary(file.temporary, file.path);
            stored.insert(file.name, file.storedAs);
        } catch (const FileError&) {
            // Skipped: the board keeps naming the asset it cannot show.
        }
    }
    syncFolderOf(pending.first().path);
    return stored;
}

}  // namespace velnor
