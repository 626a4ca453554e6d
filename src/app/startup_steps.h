#pragma once

namespace velnor {

// The start-up steps that belong to the error hooks, error reports and the minimum-version
// check. Each is called once by Startup::run in its fixed place.

// Installs the handlers for errors that escape event handlers and detached tasks.
void installErrorHooks();

// Sets the report settings, then loads them and sends queued reports in the background.
void initErrorReporting();

// Starts the first minimum-version check and its periodic repeat.
void startUpdateNoticeTimer();

}  // namespace velnor
