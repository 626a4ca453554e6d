/*
 * Encodes a text as a square matrix of modules with libqrencode and paints it in a fixed-size
 * widget. The widget encodes once, in its constructor, and painting only reads the stored matrix.
 * A text that cannot be encoded leaves a plain white square.
 */
#include "library/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace velnor {

namespace {

// The library allocates the code, so its own function must free it, not delete.
struct QrDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

}  // namespace

std::optional<QrMatrix> encodeQrCode(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits, and the final 1 keeps upper
    // and lower case apart. The text is read up to its first NUL.
    std::unique_ptr<QRcode, QrDeleter> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code || code->width <= 0) {
        return std::nullopt;
    }
    QrMatrix matrix;
    matrix.size = code->width;
    const std::size_t count = std::size_t(code->width) * std::size_t(code->width);
    matrix.dark.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        matrix.dark[i] = (code->data[i] & 1) != 0;  // low bit: dark module
    }
    return matrix;
}

QrCodeWidget::QrCodeWidget(const QString& text, QWidget* parent)
    : QWidget(parent), matrix_(encodeQrCode(text)) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("qr code"));
}

void QrCodeWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(rect(), Qt::white);
    if (!matrix_) {
        return;
    }
    // Whole-pixel cells: the code is centred in what the quiet zone leaves, any remainder
    // widening the white edge.
    const int inner = side - 2 * quietZone;
    const int cell = inner / matrix_->size;
    // More modules than pixels would give cells of width 0, so the widget stays white.
    if (cell <= 0) {
        return;
    }
    // If 200 px were left for 29 modules, each cell would be 6 px, the code 174 px, and half the
    // remaining 26 would shift it by 13.
    const int origin = quietZone + (inner - cell * matrix_->size) / 2;
    for (int y = 0; y < matrix_->size; ++y) {
        for (int x = 0; x < matrix_->size; ++x) {
            if (matrix_->at(x, y)) {
                painter.fillRect(origin + x * cell, origin + y * cell, cell, cell, Qt::black);
            }
        }
    }
}

}  // namespace velnor
