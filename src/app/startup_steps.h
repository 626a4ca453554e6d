#pragma once

namespace velnor {

// The start-up steps that belong to the error reports and the minimum-version
// check. Each is called once by Startup::run in its fixed place.

// Sets the report settings, then loads them and sends queued reports in the background.
void initErrorReporting();

// Starts the first minimum-version check and its periodic repeat.
void startUpdateNoticeTimer();

}  // namespace velnor
