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
// library is refreshed. One run per home screen at a time, and never while the background
// download runs.
QCoro::Task<> uploadPendingLocalBoards(HomeScreenState& home, QList<BoardLibraryEntry> entries);

// The home screen's background download after a fresh listing: every board on this device
// whose cloud copy changed elsewhere, with no changes here and no conflict, is synced, in
// list order, one after the other; the board whose screen is open is left to its own pull.
// A board whose sync brings nothing down is not tried again while the home screen lives.
// After at least one came down the library is refreshed. One run per home screen at a time,
// and never while the background upload runs.
QCoro::Task<> downloadChangedCloudBoards(HomeScreenState& home, QList<BoardLibraryEntry> entries);

}  // namespace velnor
