#pragma once

#include "board_screen/board_screen.h"

#include <functional>
#include <memory>

class QWidget;

namespace velnor {

class CloudService;

// The add menu's import of a picture, PDF or Office file onto the board of `session`, shown
// in the widget `view` gives when the action runs (nothing: the board is gone). None when the
// services lack the scanner or the converter. The import runs unawaited.
std::function<void()> fileImportAction(std::function<QWidget*()> view,
                                       std::shared_ptr<BoardSession> session,
                                       const CloudService& cloud,
                                       const BoardScreenServices& services);

}  // namespace velnor
