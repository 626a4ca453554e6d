/*
 * Accepts a name only if its length, dots, characters and stem all pass, in that order.
 */
#include "base/safe_name.h"

#include <QString>

namespace velnor {

namespace {

bool isAllowedChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'_' || u == u'.' || u == u'-';
}

bool isDeviceName(QStringView name) {
    // Only the part before the first dot counts, so "con.txt" is tested as "con". Without a dot
    // indexOf gives -1, and left(-1) returns the whole name.
    const QStringView stem = name.left(name.indexOf(u'.')).trimmed();
    static const char16_t* const fixed[] = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (const char16_t* device : fixed) {
        if (stem.compare(QStringView(device), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    // Four characters exactly: "com1" is a device name, "com10" is not.
    if (stem.size() == 4 && stem.at(3).isDigit()) {
        const QStringView prefix = stem.left(3);
        return prefix.compare(u"COM", Qt::CaseInsensitive) == 0 ||
               prefix.compare(u"LPT", Qt::CaseInsensitive) == 0;
    }
    return false;
}

}  // namespace

bool isSafeName(QStringView name, qsizetype maxLength) {
    if (name.isEmpty() || name.size() > maxLength || name.startsWith(u'.') ||
        name.contains(u"..")) {
        return false;
    }
    for (QChar c : name) {
        if (!isAllowedChar(c)) {
            return false;
        }
    }
    return !isDeviceName(name);
}

}  // namespace velnor
