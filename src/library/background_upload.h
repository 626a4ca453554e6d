#pragma once

#include "cloud/cloud_sync_service.h"

#include <QCoroTask>
#include <QList>

namespace velnor {

class HomeScreenState;

// The home screen's background upload after a fresh listing: every board on this device
// with a thumbnail that is not in the cloud or changed since its last transfer, in list
// order, one after the other. A board whose upload fails is not tried again while the home
// screen lives; a cloud copy changed elsewhere is never replaced. After at least one try the
// library is refreshed. One run per home screen at a time.
QCoro::Task<> uploadPendingLocalBoards(HomeScreenState& home, QList<BoardLibraryEntry> entries);

}  // namespace velnor
