#include "library/backup_archive.h"

#include "base/error_sink.h"
#include "base/file_io.h"
#include "base/translation.h"
#include "library/board_export.h"
#include "library/board_package.h"
#include "library/zip_writer.h"
#include "store/board_store.h"
#include "store/store_errors.h"

#include <QCoroFuture>
#include <QList>
#include <QSet>
#include <QtConcurrent>

#include <utility>

namespace velnor {

namespace {

struct NamedPackage {
    QString name;
    QByteArray bytes;
};

QByteArray zipPackages(const QList<NamedPackage>& packages, const Clock* clock) {
    ZipWriter writer(*clock);
    for (const NamedPackage& package : packages)
        writer.addEntry(package.name, package.bytes);
    return writer.finish();
}

}  // namespace

QCoro::Task<std::optional<BackupArchive>> buildBackupZip(BoardStore& boards, AssetStore& assets,
                                                         const Clock& clock) {
    const QList<BoardSummary> listed = co_await boards.listBoardSummaries();
    if (listed.isEmpty())
        co_return std::nullopt;

    BackupArchive result;
    result.boardCount = int(listed.size());
    QList<NamedPackage> packages;
    QSet<QString> usedFolded;
    for (const BoardSummary& board : listed) {
        QByteArray bytes;
        try {
            bytes = co_await buildBoardPackage(boards, assets, board.id);
        } catch (const BoardTooLargeError&) {
            // One board with a large PDF must not cost the backup of all the others.
            result.leftOut.append({board.id, board.title});
            continue;
        }
        const QString base = sanitizeFileName(board.title);
        QString name = base + QStringLiteral(".velnor");
        for (int n = 2; usedFolded.contains(name.toCaseFolded()); ++n) {
            name = base + QStringLiteral(" (%1).velnor").arg(n);
        }
        usedFolded.insert(name.toCaseFolded());
        packages.append({name, std::move(bytes)});
    }
    if (packages.isEmpty())
        co_return result;

    // Compressing takes a while for large boards; the UI thread stays free for the busy overlay.
    QFuture<QByteArray> zipped = QtConcurrent::run(zipPackages, std::move(packages), &clock);
    result.bytes = co_await zipped;
    co_return result;
}

void writeBackupFile(const QString& path, const QByteArray& archive) {
    try {
        // A path the user chose: the temporary beside it is one of our own.
        writeChosenFileAtomic(path, archive);
    } catch (const FileError& error) {
        // The path and the system's reason go to the log only.
        logError(QStringLiteral("backup"), QString::fromUtf8(error.what()));
        throw UserFacingError(translate(u"تعذر حفظ الملف"));
    }
}

}  // namespace velnor
