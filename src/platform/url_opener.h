#pragma once

#include <functional>

class QUrl;

namespace velnor {

// Opens an address outside the program; false when that failed. Callers take one so that
// tests can stand in for the browser.
using UrlOpener = std::function<bool(const QUrl&)>;

// The system's default browser (QDesktopServices). Under the offscreen platform it refuses.
bool openInSystemBrowser(const QUrl& url);

}  // namespace velnor
