/*
 * Saves the open board, exports its stored copy through exportBoardAsPdfOrImage and reports the
 * outcome in the snack bar. What the export needs from the screen is gathered between the save and
 * the export, while the life watch still holds. The progress card is shared with the two callbacks
 * handed to the export, which update it and close it.
 */
#include "board_screen/board_export_action.h"

#include "base/translation.h"
#include "board_screen/board_screen.h"
#include "editor/board_controller.h"
#include "library/home_screen_state.h"
#include "store/local_library.h"
#include "ui/export_progress.h"
#include "ui/snack_bar_host.h"

#include <exception>
#include <memory>

namespace velnor {

QCoro::Task<> exportCurrentBoard(BoardScreen& state, bool pdf, SaveFileDialog saveFile) {
    // The screen's life: it also ends with the owner of the library the export reads.
    const LifeWatch alive = state.lifeWatch();
    BoardScreen* const screen = &state;
    QCoro::Task<bool> saving = state.session().autosaveLoop();
    const bool saved = co_await std::move(saving);
    // The screen may have ended during the save, so `state` is not touched again before this
    // check.
    if (!alive) {
        co_return;
    }
    if (!saved) {
        showSnackForState(screen, translate(u"تعذر حفظ اللوحة. تبقى مفتوحة حتى لا تضيع تعديلاتك."));
        co_return;
    }
    LocalLibrary& local = state.config().local;
    auto progress = std::make_shared<ExportProgressModal>(screen);
    const QString boardId = state.session().boardId();
    const QString title = state.session().title.value();
    const int page = state.controller().currentPage();
    QString result;
    // The card closes before the dialog opens.
    SaveFileDialog askAfterCard = [progress, ask = std::move(saveFile)](
                                      QWidget* parent, QString dialogTitle,
                                      QString suggested) -> QCoro::Task<std::optional<QString>> {
        progress->close();
        QCoro::Task<std::optional<QString>> asking = ask(parent, dialogTitle, suggested);
        std::optional<QString> path = co_await std::move(asking);
        co_return path;
    };
    BoardExportServices services{local.boards(), local.assets(), std::move(askAfterCard), screen,
                                 [progress](int done, int total) {
                                     // With a total of 1 the card is never updated; with 3, a call
                                     // of (1, 3) reaches it.
                                     if (total > 1) {
                                         progress->update(done, total);
                                     }
                                 }};
    try {
        QCoro::Task<QString> exporting =
            exportBoardAsPdfOrImage(std::move(services), boardId, title, pdf, page);
        result = co_await std::move(exporting);
    } catch (...) {
        // A failure becomes the result text, so it takes the same way to the snack bar as a normal
        // result.
        result = errorMessageOf(std::current_exception());
    }
    // Also covers an export that failed before it asked for a file, where the dialog wrapper never
    // closed the card.
    progress->close();
    // An empty result shows nothing.
    if (alive && !result.isEmpty()) {
        showSnackForState(screen, result);
    }
}

}  // namespace velnor
