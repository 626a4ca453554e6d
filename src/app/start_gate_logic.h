#pragma once

namespace velnor {

// What the start gate shows.
enum class StartGatePage { loading, consent, accountLink, home };

struct StartGateState {
    bool accessLoaded = false;
    bool cloudReady = false;
    int acceptedVersion = 0;
    bool guestChosenThisRun = false;
    bool providerActive = false;
};

// True while the terms are not accepted; otherwise false once the guest choice is made this
// run; otherwise true exactly when no cloud provider is active.
bool needsAccountLink(int acceptedVersion, bool guestChosenThisRun, bool providerActive);

// The first rule that applies: loading until the access store is loaded and the cloud
// service is ready; consent below the current terms version; account link while needed;
// otherwise home.
StartGatePage startGateBuilder(const StartGateState& state);

}  // namespace velnor
