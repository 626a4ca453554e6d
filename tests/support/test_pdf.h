#pragma once

#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

namespace velnor::test {

// Writes a one-page PDF of 400 x 200 pt (1 px = 1 pt): the right half red, a blue square at
// (20..60, 20..60), the rest unpainted. Returns `path`.
inline QString writeTestPdf(const QString& path) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(400, 200), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.fillRect(QRectF(200, 0, 200, 200), Qt::red);
    painter.fillRect(QRectF(20, 20, 40, 40), Qt::blue);
    return path;
}

}  // namespace velnor::test
