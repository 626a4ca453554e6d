#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// A picture on its way to a board: already encoded and already named as an asset. Made by
// the equation capture and the picture and PDF imports.
struct PreparedImage {
    QString assetName;
    QByteArray bytes;
    std::int64_t pixelWidth = 0;  // both above 0
    std::int64_t pixelHeight = 0;
    QString label;
    std::optional<QString> pdfAsset;  // the source PDF of a rendered page
    std::optional<int> pdfPage;
    std::optional<QString> latex;        // the source of a rendered equation
    std::optional<double> displayWidth;  // preferred width in board units
};

}  // namespace velnor
