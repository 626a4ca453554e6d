#include "library/backup_export.h"

#include "base/clock.h"
#include "base/translation.h"
#include "cloud/cloud_sync_service.h"
#include "library/backup_archive.h"
#include "library/backup_reminder.h"
#include "library/board_package.h"
#include "library/counted_texts.h"

#include <QDateTime>

#include <algorithm>
#include <exception>

namespace velnor {

namespace {

void hideBanner(HomeScreenState& state) {
    if (state.mounted() && state.backupReminderVisible) {
        state.backupReminderVisible = false;
        state.notify();
    }
}

// «One»، «Two»: the boards a backup left out.
QString leftOutTitles(const QList<LeftOutBoard>& boards) {
    QStringList titles;
    for (const LeftOutBoard& board : boards) {
        titles.append(BoardTooLargeError::quotedTitle(board.title));
    }
    return titles.join(isArabicUi() ? QStringLiteral("، ") : QStringLiteral(", "));
}

}  // namespace

QString suggestedBackupName(std::int64_t micros) {
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime();
    return QStringLiteral("Velnor_backup_") + local.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".zip");
}

QCoro::Task<> exportAllBoards(HomeScreenState& state, SaveFileDialog saveFile, const Clock& clock) {
    const LifeWatch alive = state.lifeWatch();
    const auto snack = [&state, alive](const QString& text) {
        if (alive && state.mounted() && state.showSnack) {
            state.showSnack(text);
        }
    };
    CloudSyncService& sync = state.services().sync;
    std::optional<BackupArchive> archive;
    // A named action: g++ 12 destroys a lambda's captures twice when the lambda is a
    // temporary inside a co_await expression.
    std::function<QCoro::Task<>()> build = [&archive, &sync, &clock,
                                            services = state.servicesWatch()]() -> QCoro::Task<> {
        archive =
            co_await buildBackupZip(sync.local().boards(), sync.local().assets(), clock, services);
    };
    const bool built = co_await state.runWithBusyLabel(std::move(build), translate(u"جارٍ التصدير"));
    if (!built || !alive || !state.mounted()) {
        co_return;
    }
    if (!archive) {
        snack(translate(u"لا توجد سبورات للتصدير"));
        co_return;
    }
    if (!archive->bytes) {
        snack(trArgs(u"لم تُصدَّر أي سبورة، فكلها أكبر من أن تُجهَّز في ملف واحد: {0}",
                     leftOutTitles(archive->leftOut)));
        co_return;
    }
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<QString>> asking =
            saveFile(state.pageHost, translate(u"تصدير كل السبورات"),
                     suggestedBackupName(clock.nowMicros()));
        const std::optional<QString> path = co_await std::move(asking);
        if (!path || !alive || !state.mounted()) {
            co_return;
        }
        // Always written: the dialog writes nothing, and an older backup at the path must
        // not pass for this one.
        writeBackupFile(*path, *archive->bytes);
        if (archive->complete()) {
            recordBackupTime(state, clock);
            snack(translate(u"تم تصدير كل السبورات"));
        } else {
            // Not a backup of everything: the reminder keeps counting.
            snack(trCount(kBoardsExportedSomeLeftOut, archive->boardCount,
                          archive->boardCount - int(archive->leftOut.size()), archive->boardCount,
                          leftOutTitles(archive->leftOut)));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        snack(errorMessageOf(failure));
    }
}

QCoro::Task<> checkBackupReminder(HomeScreenState& state, const Clock& clock) {
    const bool onDevice =
        std::any_of(state.libraryEntries.begin(), state.libraryEntries.end(),
                    [](const BoardLibraryEntry& entry) { return entry.onDevice; });
    const bool show =
        BackupReminder(state.backupFile, clock).shouldShow(state.signedIn(), onDevice);
    if (state.mounted() && show != state.backupReminderVisible) {
        state.backupReminderVisible = show;
        state.notify();
    }
    co_return;
}

void snoozeBackupReminder(HomeScreenState& state, const Clock& clock) {
    BackupReminder(state.backupFile, clock).snooze();
    hideBanner(state);
}

void recordBackupTime(HomeScreenState& state, const Clock& clock) {
    BackupReminder(state.backupFile, clock).recordBackupTime();
    hideBanner(state);
}

void addBackupHooks(HomeScreenHooks& hooks, SaveFileDialog saveFile, const Clock& clock) {
    hooks.exportAllBoards = [saveFile = std::move(saveFile), &clock](HomeScreenState& state) {
        return exportAllBoards(state, saveFile, clock);
    };
    hooks.checkBackupReminder = [&clock](HomeScreenState& state) {
        return checkBackupReminder(state, clock);
    };
    hooks.snoozeBackupReminder = [&clock](HomeScreenState& state) -> QCoro::Task<> {
        snoozeBackupReminder(state, clock);
        co_return;
    };
}

}  // namespace velnor
