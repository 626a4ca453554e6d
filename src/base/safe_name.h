#pragma once

#include <QStringView>

namespace velnor {

// The one check that names coming from outside (board ids, asset names, names in packages,
// shares and cloud listings) pass before they touch a path, a query or a URL: a single path
// segment of ASCII letters, digits, "_", "." and "-", 1 to 120 characters, not starting
// with a dot, without "..", and not a Windows device name (CON, NUL, COM1, ... with or
// without an extension). `maxLength` lets a caller allow for an ending it adds.
bool isSafeName(QStringView name, qsizetype maxLength = 120);

}  // namespace velnor
