#pragma once

namespace velnor {

// Whether the transparent pixels of a top-level window show what lies under it. On X11 that
// takes a running compositing manager: without one they come out black, so a rounded pop-up
// draws square corners instead. Asked when a pop-up opens, as a compositor may come and go.
bool translucentWindowsComposited();

}  // namespace velnor
