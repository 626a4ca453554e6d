#pragma once

#include "base/safe_name.h"

#include <QString>
#include <QStringView>

namespace velnor {

// What one board package may hold. The reader refuses a package past these, and the writer
// refuses to make one, so every package written comes back whole.
inline constexpr qsizetype maxPackageBytes = 209'715'200;
inline constexpr qsizetype maxPackageAssets = 600;
// Base64 characters of one asset.
inline constexpr qsizetype maxPackageAssetChars = 90'000'000;
inline constexpr qsizetype maxPackageAssetNameLength = 120;

// An asset name a package may carry, as a key of its assets or in a picture element: a safe
// name that is none of the asset store's own files beside the assets (upload markers,
// PDFs put aside, temporary files), so a package can never forge or clobber one of them.
// Letter case is ignored, as the Windows file system ignores it.
inline bool isPackageAssetName(QStringView name) {
    if (!isSafeName(name, maxPackageAssetNameLength)) {
        return false;
    }
    if (name.endsWith(u".synced", Qt::CaseInsensitive) ||
        name.endsWith(u".kept", Qt::CaseInsensitive) ||
        name.endsWith(u".trashed", Qt::CaseInsensitive)) {
        return false;
    }
    // ".tmp", and the numbered ".tmp2", ".tmp3"... of writers working side by side.
    qsizetype end = name.size();
    while (end > 0 && name.at(end - 1).isDigit()) {
        --end;
    }
    return !name.left(end).endsWith(u".tmp", Qt::CaseInsensitive);
}

}  // namespace velnor
