#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <cstdint>

namespace velnor::test {

inline QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG file of one colour.
inline QByteArray pngBytes(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return pngOf(image);
}

// A 360 x 120 px PNG with a black block at (30, 30)-(330, 90): on a transparent ground, as an
// equation is captured (a third of it in board units), or on a black one, as a dark photo.
inline QByteArray blackBlockPng(bool clearGround) {
    QImage image(360, 120, QImage::Format_ARGB32);
    image.fill(clearGround ? Qt::transparent : Qt::black);
    QPainter(&image).fillRect(QRect(30, 30, 300, 60), Qt::black);
    return pngOf(image);
}

// One PNG chunk: its length, the type, `data` and the CRC-32 of type and data.
inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    const QByteArray body = QByteArray(type, 4) + data;
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : body) {
        crc ^= std::uint8_t(byte);
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += body;
    QByteArray tail(4, '\0');
    qToBigEndian<quint32>(~crc, tail.data());
    return chunk + tail;
}

}  // namespace velnor::test
