#include "base/file_extension.h"

#include <algorithm>

namespace velnor {

QString fileExtension(QStringView path) {
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    const QStringView segment = path.mid(slash + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    if (dot < 0) {
        return {};
    }
    return segment.mid(dot + 1).toString().toLower();
}

bool isPlainExtension(QStringView extension) {
    return !extension.isEmpty() && extension.size() <= 10 &&
           std::all_of(extension.begin(), extension.end(), [](QChar c) {
               return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
           });
}

}  // namespace velnor
