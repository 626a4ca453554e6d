#pragma once

#include <QString>
#include <QStringView>

namespace velnor {

// The lower-cased text after the last "." of a path's last segment (segments split at "\"
// and "/"); empty when that segment has no dot.
QString fileExtension(QStringView path);

// The last segment of a path, split at "\" and "/".
QString fileNameOfPath(QStringView path);

// 1 to 10 lower-case ASCII letters or digits: an extension that fits in a file or asset name
// as it is.
bool isPlainExtension(QStringView extension);

}  // namespace velnor
