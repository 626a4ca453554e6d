#pragma once

#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>

#include <functional>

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

// Writes `pages` pages of `size` points (1 px = 1 pt), each drawn by `paint` (page index,
// page size) when given, else left unpainted. Returns `path`.
inline QString writePagedPdf(const QString& path, int pages, QSizeF size,
                             const std::function<void(QPainter&, int, QSizeF)>& paint = {}) {
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(size, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            writer.newPage();
        }
        if (paint) {
            paint(painter, page, size);
        }
    }
    return path;
}

// Writes `bytes` to `path` (a file that is no PDF, or a cut one). Returns `path`.
inline QString writeFileForTest(const QString& path, const QByteArray& bytes) {
    QFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(bytes);
    }
    return path;
}

}  // namespace velnor::test
