#include "library/board_import.h"

#include "base/file_io.h"
#include "base/translation.h"
#include "cloud/cloud_service.h"
#include "library/board_package.h"
#include "library/board_package_limits.h"
#include "library/private_file_copy.h"
#include "store/access_store.h"

#include <QPointer>

namespace velnor {

QCoro::Task<> importBoardFile(HomeScreenState& state, FileScanner& scanner,
                              OpenFileDialog openFile) {
    QPointer<HomeScreenState> self(&state);
    const auto snack = [&state, self](const QString& text) {
        if (self && state.mounted() && state.showSnack) {
            state.showSnack(text);
        }
    };
    if (!state.signedIn()) {
        snack(translate(u"سجّل الدخول بحساب Google لاستيراد الملفات"));
        co_return;
    }
    if (!co_await state.ensureFullAccess() || !self || !state.mounted()) {
        co_return;
    }
    QCoro::Task<std::optional<QUrl>> asking =
        openFile(state.pageHost, translate(u"استيراد سبورة"),
                 {QStringLiteral("velnor"), QStringLiteral("json")});
    const std::optional<QUrl> picked = co_await std::move(asking);
    if (!picked || !self || !state.mounted()) {
        co_return;
    }
    // A pick without a local path cannot be copied and scanned, so it is not imported.
    const std::optional<QString> path = pathFromFileUri(*picked);
    if (!path) {
        snack(translate(u"تعذر قراءة الملف"));
        co_return;
    }
    QCoro::Task<PrivateFileCopy> copying = scanPrivateCopy(scanner, *path, maxPackageBytes);
    PrivateFileCopy copy = co_await std::move(copying);
    if (!self || !state.mounted()) {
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
                copy.folder.reset();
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
    std::function<QCoro::Task<>()> store = [&sync = services.sync, &cloud = services.cloud,
                                            &access = services.access, bytes]() -> QCoro::Task<> {
        co_await storeImportedBoard(sync, bytes);
        // The guest count when the provider went meanwhile.
        if (cloud.activeCloudClient() == nullptr) {
            access.recordGuestBoard();
        }
    };
    const bool stored =
        co_await state.runWithBusyLabel(std::move(store), translate(u"جارٍ الاستيراد"));
    if (!self || !state.mounted()) {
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
