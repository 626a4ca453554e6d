#pragma once

class QWidget;

namespace velnor {

class CloudService;

// Tells the cloud's announcement in the snack bar of `screen`'s window, behind the message
// shown, and sets it back to none: when it is set while the screen is shown, and when the
// screen is shown while it is set. A screen that is not shown (another above it on its
// stack) leaves it to the one that is, so it is told once; so does a window without a snack
// bar. For as long as `screen` lives; `cloud` must outlive it. UI thread.
void tellCloudAnnouncements(QWidget* screen, CloudService& cloud);

}  // namespace velnor
