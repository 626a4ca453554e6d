#include "library/home_tour.h"

#include "base/detach.h"
#include "library/tour_card.h"
#include "library/tours.h"
#include "ui/modal_overlay.h"
#include "ui/remove_later.h"

#include <QPointer>

#include <memory>

namespace velnor {

namespace {

QCoro::Task<> showHomeTour(HomeScreenState& state) {
    QWidget* host = state.pageHost.data();
    if (!host || host->findChild<HomeTour*>(QString(), Qt::FindDirectChildrenOnly)) {
        co_return;
    }
    QPointer<HomeScreenState> self(&state);
    auto shown = std::make_shared<QPointer<HomeTour>>();
    auto* card = new HomeTour(
        state.services().cloud.offeredProviders(),
        [self, shown] {
            // From the event loop: the click that closes it is still running.
            removeWidgetLater(*shown);
            if (self && self->mounted()) {
                self->homeTourVisible = false;
                self->notify();
            }
        },
        tourFile(), host);
    *shown = card;
    card->show();
    card->raise();
    if (!state.homeTourVisible) {
        state.homeTourVisible = true;
        state.notify();
    }
}

QCoro::Task<> startHomeTourOnce(TimerSource& timers, HomeScreenState& state) {
    if (isTourDone(tourFile(), QString::fromUtf16(homeTourDoneKey))) {
        co_return;
    }
    const LifeWatch alive = state.lifeWatch();
    co_await sleepFor(timers, homeTourDelay);
    if (!alive || !state.mounted() || !state.pageHost) {
        co_return;
    }
    // A dialog open by then (the offer of another device's boards) goes first.
    QPointer<HomeScreenState> self(&state);
    ModalOverlay::whenNoneOpen(state.pageHost, &state, [self] {
        if (self && self->mounted() && !self->homeTourVisible) {
            detach(showHomeTour(*self));
        }
    });
}

}  // namespace

void installHomeTour(HomeScreenHooks& hooks, TimerSource& timers) {
    hooks.showHomeTour = showHomeTour;
    hooks.startHomeTourOnce = [&timers](HomeScreenState& state) {
        return startHomeTourOnce(timers, state);
    };
}

}  // namespace velnor
