/*
 * Maps the start state to a page by rules tested in a fixed order, keeping no state of its own, so
 * the gate can ask again at every change.
 */
#include "app/start_gate_logic.h"

#include "store/access_store.h"

namespace velnor {

bool needsAccountLink(int acceptedVersion, bool guestChosenThisRun, bool providerActive) {
    // startGateBuilder() has already ruled this case out before it calls; the test matters for
    // other callers.
    if (acceptedVersion < AccessStore::currentTermsVersion) {
        return true;
    }
    if (guestChosenThisRun) {
        return false;
    }
    return !providerActive;
}

StartGatePage startGateBuilder(const StartGateState& s) {
    if (!s.accessLoaded || !s.cloudReady) {
        return StartGatePage::loading;
    }
    if (s.acceptedVersion < AccessStore::currentTermsVersion) {
        return StartGatePage::consent;
    }
    if (needsAccountLink(s.acceptedVersion, s.guestChosenThisRun, s.providerActive)) {
        return StartGatePage::accountLink;
    }
    return StartGatePage::home;
}

}  // namespace velnor
