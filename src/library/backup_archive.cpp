#include "library/backup_archive.h"

#include "base/clock.h"
#include "base/error_sink.h"
#include "base/file_io.h"
#include "base/pool_task.h"
#include "base/translation.h"
#include "library/board_export.h"
#include "library/board_package.h"
#include "library/zip_writer.h"
#include "store/board_store.h"
#include "store/store_errors.h"

#include <QList>
#include <QSet>

#include <utility>

namespace velnor {

namespace {

struct NamedPackage {
    QString name;
    QByteArray bytes;
};

// The time the archive is made, read on the UI thread: the worker never reads the caller's
// clock, whose owner may go while it zips.
class StampClock : public Clock {
public:
    explicit StampClock(const Clock& clock)
        : now_(clock.nowMicros()), monotonic_(clock.monotonicMillis()) {}
    std::int64_t nowMicros() const override { return now_; }
    std::int64_t monotonicMillis() const override { return monotonic_; }

private:
    std::int64_t now_;
    std::int64_t monotonic_;
};

QByteArray zipPackages(const QList<NamedPackage>& packages, const Clock& clock) {
    ZipWriter writer(clock);
    for (const NamedPackage& package : packages)
        writer.addEntry(package.name, package.bytes);
    return writer.finish();
}

}  // namespace

QCoro::Task<std::optional<BackupArchive>> buildBackupZip(BoardStore& boards, AssetStore& assets,
                                                         const Clock& clock, LifeWatch services) {
    const QList<BoardSummary> listed = co_await boards.listBoardSummaries();
    if (!services || listed.isEmpty())
        co_return std::nullopt;

    BackupArchive result;
    result.boardCount = int(listed.size());
    QList<NamedPackage> packages;
    QSet<QString> usedFolded;
    for (const BoardSummary& board : listed) {
        if (!services)
            co_return std::nullopt;
        QByteArray bytes;
        try {
            bytes = co_await buildBoardPackage(boards, assets, board.id, services);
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
    if (!services)
        co_return std::nullopt;
    if (packages.isEmpty())
        co_return result;

    // Compressing takes a while for large boards; the UI thread stays free for the busy overlay.
    QCoro::Task<QByteArray> zipped = runOnPool<QByteArray>(
        QThreadPool::globalInstance(), [packages = std::move(packages), stamp = StampClock(clock)] {
            return zipPackages(packages, stamp);
        });
    result.bytes = co_await std::move(zipped);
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
