/*
 * Builds, starts and removes the guided tour of the board. Installation fills a hook that makes
 * the card; the automatic start waits for a timer and then until no modal overlay is open before
 * it shows one. `tour_` holds the card while it is up and keeps a second one from opening.
 */
#include "board_screen/board_tour.h"

#include "board_screen/board_screen.h"
#include "board_screen/floating_panel.h"
#include "library/tour_card.h"
#include "library/tours.h"
#include "ui/modal_overlay.h"
#include "ui/remove_later.h"

#include <QPointer>

namespace velnor {

void installBoardTour(BoardScreen& screen, std::function<bool()> audioEnabled,
                      QStringList offeredProviders, TimerSource& timers) {
    QPointer<BoardScreen> self(&screen);
    screen.boardTour = [self, audioEnabled = std::move(audioEnabled),
                        offeredProviders = std::move(offeredProviders),
                        &timers](QWidget* parent, std::function<void()> close) -> QWidget* {
        // An empty `audioEnabled` counts as no audio.
        return new BoardTour(self->sharedController(), audioEnabled && audioEnabled(),
                             offeredProviders, std::move(close), timers, tourFile(), parent);
    };
}

void BoardScreen::showBoardTour() {
    if (!boardTour || tour_ || presenting_ || leaving_) {
        return;
    }
    if (pagesPanelOpen_) {
        togglePagesPanel();
    }
    QPointer<BoardScreen> self(this);
    // The card calls this to close itself, perhaps after the screen has gone.
    tour_ = boardTour(this, [self] {
        if (self) {
            self->hideBoardTour();
        }
    });
    if (auto* card = qobject_cast<TourCard*>(tour_)) {
        card->place();
    }
    tour_->show();
    tour_->raise();
}

void BoardScreen::hideBoardTour() {
    // Removed later, not deleted here, since the card's own close callback leads to this call.
    removeWidgetLater(tour_);
    tour_ = nullptr;
}

void BoardScreen::maybeStartBoardTour() {
    if (config_.limited || !boardTour || isTourDone(tourFile())) {
        return;
    }
    QPointer<BoardScreen> self(this);
    tourStart_ = services_.timers->schedule(boardTourDelay, [self] {
        if (!self) {
            return;
        }
        // A dialog open by then (a copy from another device, a sign-in) goes first.
        ModalOverlay::whenNoneOpen(self, self, [self] {
            // Presenting may have begun during either wait.
            if (!self->presenting_) {
                self->showBoardTour();
            }
        });
    });
}

}  // namespace velnor
