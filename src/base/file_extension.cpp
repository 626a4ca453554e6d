#include "base/file_extension.h"

#include <algorithm>

namespace velnor {

namespace {

QStringView lastSegment(QStringView path) {
    return path.mid(std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\')) + 1);
}

}  // namespace

QString fileExtension(QStringView path) {
    const QStringView segment = lastSegment(path);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot < 0) {
        return {};
    }
    return segment.mid(dot + 1).toString().toLower();
}

QString fileNameOfPath(QStringView path) {
    return lastSegment(path).toString();
}

bool isPlainExtension(QStringView extension) {
    return !extension.isEmpty() && extension.size() <= 10 &&
           std::all_of(extension.begin(), extension.end(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
           });
}

}  // namespace velnor
