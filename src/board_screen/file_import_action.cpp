/*
 * Builds a callable that imports a picked file onto a board, passing the import its scanner,
 * converter and other services. The services are checked when the callable is built, while the
 * widget to show in and the board's state are looked at on each run.
 */
#include "board_screen/file_import_action.h"

#include "base/detach.h"
#include "cloud/cloud_service.h"
#include "library/file_import.h"

namespace velnor {

std::function<void()> fileImportAction(std::function<QWidget*()> view,
                                       std::shared_ptr<BoardSession> session,
                                       const CloudService& cloud,
                                       const BoardScreenServices& services) {
    if (!services.fileScanner || !services.officeConverter) {
        return {};
    }
    // The screen's services outlive the screen, and so its view's actions.
    return [view = std::move(view), session = std::move(session), &scanner = *services.fileScanner,
            &converter = *services.officeConverter, &clock = *services.clock,
            &timers = *services.timers, openFile = services.openFile,
            pickPages = services.pickPdfPages, &cloud] {
        // Either can have ended since the action was built, so such a run stops before it opens
        // anything.
        QWidget* shownIn = view();
        if (!shownIn || session->disposed()) {
            return;
        }
        detach(pickAndImportFile(
            shownIn, session,
            FileImportServices{scanner, converter, PdfImportServices{clock, timers, pickPages, {}},
                               openFile, cloud.offeredProviders()}));
    };
}

}  // namespace velnor
