#pragma once

#include <QString>
#include <QStringView>

namespace velnor {

// The lower-cased text after the last "." of a path's last segment (segments split at "\"
// and "/"); empty when that segment has no dot.
QString fileExtension(QStringView path);

}  // namespace velnor
