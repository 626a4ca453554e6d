#pragma once

#include "library/lan_share_receiver.h"

#include <QCoroTask>

namespace velnor {

class BoardScreen;

// The board menu's receive: asks for a share link, fetches the board it offers, and adds
// that board's first page beside the content of the page shown, as one undo step. A board
// open read-only asks for nothing and says why; a blank answer ends it; a screen closed
// meanwhile gets nothing (once the transfer has ended, no asset is written for it). The
// result and any failure go to the snack bar; the link, which holds the key, never goes
// into a log line or a message. UI thread.
QCoro::Task<> receiveNotesIntoBoard(BoardScreen& state, ReceiveOptions options = {});

}  // namespace velnor
