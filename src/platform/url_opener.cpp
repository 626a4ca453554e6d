#include "platform/url_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace velnor {

bool openInSystemBrowser(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

}  // namespace velnor
