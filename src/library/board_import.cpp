#include "library/board_import.h"

#include "base/file_io.h"
#include "base/pool_task.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "library/board_package.h"
#include "library/board_package_limits.h"
#include "library/counted_texts.h"
#include "library/private_file_copy.h"
#include "library/zip_reader.h"
#include "library/zip_writer.h"
#include "platform/file_scanner.h"
#include "store/access_store.h"
#include "store/store_errors.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace velnor {

namespace {

// A backup of all boards is a ZIP archive of board packages, as large as the writer makes one.
bool isBackupPick(const QString& path) {
    return path.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive);
}

constexpr qint64 maxBackupBytes = qint64(ZipWriter::kMaxSize);

// Restores every board package of a checked backup, each through what a single package file
// goes through: its own scan, the reader's limits and the asset rules. A damaged or hostile
// archive is refused as a whole before any board is stored. Gives the result text; stops,
// touching nothing more, once `services` (the life of all it is given) has ended.
QCoro::Task<QString> restoreBackup(CloudSyncService& sync, CloudService& cloud, AccessStore& access,
                                   FileScanner& scanner, QByteArray archive,
                                   std::shared_ptr<QTemporaryDir> folder, LifeWatch services) {
    QCoro::Task<std::optional<QList<ZipReadEntry>>> checking =
        runOnPool<std::optional<QList<ZipReadEntry>>>(
            QThreadPool::globalInstance(), [archive] { return checkZipArchive(archive); });
    const std::optional<QList<ZipReadEntry>> entries = co_await std::move(checking);
    if (!services) {
        co_return QString();
    }
    if (!entries) {
        throw BoardMissingError(translate(u"الملف غير صالح"));
    }
    int restored = 0;
    QStringList refused;
    const QString entryPath = QDir(folder->path()).filePath(QStringLiteral("entry.velnor"));
    for (const ZipReadEntry& entry : *entries) {
        QCoro::Task<std::optional<QByteArray>> unpacking = runOnPool<std::optional<QByteArray>>(
            QThreadPool::globalInstance(),
            [archive, entry] { return zipEntryBytes(archive, entry); });
        std::optional<QByteArray> bytes = co_await std::move(unpacking);
        if (!services) {
            co_return QString();
        }
        bool stored = false;
        try {
            if (bytes) {
                writeFileBytes(entryPath, *bytes);
                QCoro::Task<ScanVerdict> scanning = scanner.scan(entryPath);
                const ScanVerdict verdict = co_await std::move(scanning);
                QFile::remove(entryPath);
                if (!services) {
                    co_return QString();
                }
                if (verdict == ScanVerdict::Allowed) {
                    co_await storeImportedBoard(sync, std::move(*bytes), services);
                    stored = true;
                }
            }
        } catch (const std::exception&) {
            QFile::remove(entryPath);
        }
        if (!services) {
            co_return QString();
        }
        if (!stored) {
            refused.append(entry.name);
            continue;
        }
        ++restored;
        if (cloud.activeCloudClient() == nullptr) {
            access.recordGuestBoard();
        }
    }
    if (refused.isEmpty()) {
        co_return trCount(kBoardsRestored, restored);
    }
    co_return trCount(kBoardsRestoredSomeNot, restored, restored,
                      refused.join(QStringLiteral("، ")));
}

}  // namespace

QCoro::Task<> importBoardFile(HomeScreenState& state, FileScanner& scanner,
                              OpenFileDialog openFile) {
    const LifeWatch alive = state.lifeWatch();
    const auto snack = [&state, alive](const QString& text) {
        if (alive && state.mounted() && state.showSnack) {
            state.showSnack(text);
        }
    };
    if (!state.signedIn()) {
        snack(signInAsk(state.services().cloud, u"سجّل الدخول بحساب {0} لاستيراد الملفات"));
        co_return;
    }
    if (!co_await state.ensureFullAccess() || !alive || !state.mounted()) {
        co_return;
    }
    QCoro::Task<std::optional<QUrl>> asking =
        openFile(state.pageHost, translate(u"استيراد سبورة"),
                 {QStringLiteral("velnor"), QStringLiteral("json"), QStringLiteral("zip")});
    const std::optional<QUrl> picked = co_await std::move(asking);
    if (!picked || !alive || !state.mounted()) {
        co_return;
    }
    // A pick without a local path cannot be copied and scanned, so it is not imported.
    const std::optional<QString> path = pathFromFileUri(*picked);
    if (!path) {
        snack(translate(u"تعذر قراءة الملف"));
        co_return;
    }
    const bool backup = isBackupPick(*path);
    QCoro::Task<PrivateFileCopy> copying =
        scanPrivateCopy(scanner, *path, backup ? maxBackupBytes : maxPackageBytes);
    PrivateFileCopy copy = co_await std::move(copying);
    if (!alive || !state.mounted()) {
        co_return;
    }
    QByteArray bytes;
    switch (copy.outcome) {
        case PrivateFileCopy::Outcome::tooLarge:
            snack(translate(u"الملف غير صالح"));
            co_return;
        case PrivateFileCopy::Outcome::unreadable:
            snack(translate(u"تعذر قراءة الملف"));
            co_return;
        case PrivateFileCopy::Outcome::blocked:
            snack(translate(u"تم حظر الملف لأن برنامج الحماية اكتشف فيه تهديداً"));
            co_return;
        case PrivateFileCopy::Outcome::ready:
            try {
                bytes = copy.readAll();
                if (!backup) {
                    copy.folder.reset();
                }
            } catch (const FileError&) {
                snack(translate(u"تعذر قراءة الملف"));
                co_return;
            }
            break;
    }
    // A named action: g++ 12 destroys a lambda's captures twice when the lambda is a
    // temporary inside a co_await expression. It reaches only the services, which outlive
    // the screen's state.
    const HomeScreenServices& services = state.services();
    if (backup && looksLikeZipArchive(bytes)) {
        auto result = std::make_shared<QString>();
        std::function<QCoro::Task<>()> restore =
            [&sync = services.sync, &cloud = services.cloud, &access = services.access, &scanner,
             bytes, result, folder = copy.folder, life = state.servicesWatch()]() -> QCoro::Task<> {
            *result = co_await restoreBackup(sync, cloud, access, scanner, bytes, folder, life);
        };
        const bool done =
            co_await state.runWithBusyLabel(std::move(restore), translate(u"جارٍ الاستيراد"));
        if (!alive || !state.mounted()) {
            co_return;
        }
        if (done) {
            snack(*result);
        }
        co_await state.refreshBoardLibrary();
        co_return;
    }
    std::function<QCoro::Task<>()> store = [&sync = services.sync, &cloud = services.cloud,
                                            &access = services.access, bytes,
                                            life = state.servicesWatch()]() -> QCoro::Task<> {
        co_await storeImportedBoard(sync, bytes, life);
        // The guest count when the provider went meanwhile.
        if (life && cloud.activeCloudClient() == nullptr) {
            access.recordGuestBoard();
        }
    };
    const bool stored =
        co_await state.runWithBusyLabel(std::move(store), translate(u"جارٍ الاستيراد"));
    if (!alive || !state.mounted()) {
        co_return;
    }
    if (stored) {
        snack(translate(u"تم استيراد السبورة"));
    }
    co_await state.refreshBoardLibrary();
}

HomeAction importBoardFileAction(FileScanner& scanner, OpenFileDialog openFile) {
    return [&scanner, openFile = std::move(openFile)](HomeScreenState& state) {
        return importBoardFile(state, scanner, openFile);
    };
}

}  // namespace velnor
