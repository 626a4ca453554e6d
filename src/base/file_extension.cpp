#include "base/file_extension.h"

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

}  // namespace velnor
