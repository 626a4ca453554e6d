#include "board_screen/board_receive_action.h"

#include "base/translation.h"
#include "board_screen/board_screen.h"
#include "editor/board_controller.h"
#include "library/board_package.h"
#include "store/local_library.h"
#include "store/store_errors.h"
#include "ui/snack_bar_host.h"
#include "ui/text_input_dialog.h"

#include <memory>

namespace velnor {

namespace {

QString failedText() {
    return translate(u"تعذر استقبال الملاحظات");
}

// Why a read-only board takes nothing: its file could not be read, or (while presenting or
// pulling a newer cloud copy) it takes no edits for now.
QString readOnlyText(BoardScreen& state) {
    return state.session().loadFailed() ? unreadableBoardText(state.session()) : failedText();
}

}  // namespace

QCoro::Task<> receiveNotesIntoBoard(BoardScreen& state, ReceiveOptions options) {
    // The screen's life: it also ends with the owner of the library it writes into.
    const LifeWatch alive = state.lifeWatch();
    BoardScreen* const screen = &state;
    // A read-only board would take none of it: nothing is fetched or written for it.
    if (state.controller().readOnly()) {
        showSnackForState(screen, readOnlyText(state));
        co_return;
    }
    // Keys, not texts: the dialog translates them itself.
    QCoro::Task<std::optional<QString>> asking =
        showTextInputDialog(screen, QString::fromUtf16(u"الصق الرمز هنا (يبدأ بـ velnor://)"),
                            QString::fromUtf16(u"استقبال ملاحظات"));
    const std::optional<QString> text = co_await std::move(asking);
    if (!alive || !text || text->trimmed().isEmpty()) {
        co_return;
    }
    showSnackForState(screen, translate(u"جارٍ الاستقبال..."));
    LocalLibrary& local = screen->config().local;
    QString result;
    try {
        QCoro::Task<QByteArray> receiving = receiveShared(*text, options);
        QByteArray package = co_await std::move(receiving);
        if (!alive) {
            co_return;
        }
        QCoro::Task<BoardDocument> reading = readBoardPackage(local.assets(), std::move(package));
        const BoardDocument board = co_await std::move(reading);
        if (!alive) {
            co_return;
        }
        // It may have turned read-only meanwhile, and would then take nothing.
        if (screen->controller().readOnly()) {
            result = readOnlyText(*screen);
        } else {
            screen->controller().mergeReceivedContent(board.strokes, board.elements);
            QCoro::Task<> pictures = screen->session().loadPagePictures();
            co_await std::move(pictures);
            result = translate(u"تمت إضافة الملاحظات إلى السبورة");
        }
    } catch (const ShareError& error) {
        result = QString::fromUtf8(error.what());
    } catch (const BoardMissingError& error) {
        result = error.message();
    } catch (...) {
        result = failedText();
    }
    if (alive) {
        showSnackForState(screen, result);
    }
}

}  // namespace velnor
