/*
 * Builds a PNG by filtering and compressing rows in parallel. encodePng converts the image to
 * 32-bit pixels and passes deflateRows a callback that filters one row at a time; deflateRows
 * calls it from several threads, one band of rows per job, and deflateBand compresses each band
 * independently. The bands are then joined in order behind a single zlib header, with their
 * checksums combined into one trailer, and the result becomes the IDAT chunk. Rows within a band
 * must be filled in ascending order, because the callback reuses the previous row it made.
 */
#include "render/image_deflate.h"

#include "base/pool_runs.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <zlib.h>

namespace velnor {

namespace {

// Rows per band: small enough for many bands on a page, large enough that starting each
// band without the one before as its dictionary costs nothing that shows.
constexpr int kBandRows = 64;

// The checksum and length describe the uncompressed bytes, since adler32_combine needs both to
// join bands without reading the rows again.
struct Band {
    QByteArray deflated;
    uLong adler = 0;
    uLong length = 0;
};

// One band as raw deflate, ended by a sync flush (the last by the stream's end).
Band deflateBand(const std::vector<uchar>& raw, int level, bool last) {
    z_stream z{};
    // Negative window bits select raw deflate: a header or checksum inside each band would corrupt
    // the joined stream, so deflateRows writes them once for all.
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("the page could not be compressed");
    }
    Band band;
    band.length = uLong(raw.size());
    band.adler = adler32(adler32(0, nullptr, 0), raw.data(), uInt(raw.size()));
    // Room for the flush's empty stored block and the end as well.
    band.deflated.resize(qsizetype(deflateBound(&z, uLong(raw.size())) + 16));
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(band.deflated.data());
    z.avail_out = uInt(band.deflated.size());
    const int result = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    // One call has to consume everything. Only Z_FINISH reports Z_STREAM_END; a sync flush returns
    // Z_OK, so leftover input is checked too.
    const bool whole = last ? result == Z_STREAM_END : result == Z_OK && z.avail_in == 0;
    band.deflated.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    if (!whole) {
        throw std::runtime_error("the page could not be compressed");
    }
    return band;
}

void appendBigEndian(QByteArray& out, quint32 value) {
    const quint32 big = qToBigEndian(value);
    out.append(reinterpret_cast<const char*>(&big), 4);
}

}  // namespace

QByteArray deflateRows(int rowCount, qsizetype rowSize,
                       const std::function<void(int y, uchar* out)>& fillRow, int level) {
    // Rounds up: 130 rows make bands of 64, 64 and 2. Zero rows still give one empty band, because
    // the stream needs a final block.
    const int bands = std::max(1, (rowCount + kBandRows - 1) / kBandRows);
    std::vector<Band> deflated(static_cast<std::size_t>(bands));
    runOnPoolAndHere(bands, [&](int b) {
        const int first = b * kBandRows, last = std::min(rowCount, first + kBandRows);
        std::vector<uchar> raw(std::size_t(std::max(0, last - first)) * std::size_t(rowSize));
        for (int y = first; y < last; ++y) {
            fillRow(y, raw.data() + std::size_t(y - first) * std::size_t(rowSize));
        }
        // Each job writes only its own slot, so no lock is needed, and slot order keeps the output
        // independent of which band finishes first.
        deflated[std::size_t(b)] = deflateBand(raw, level, b == bands - 1);
    });
    // The zlib header for the level, as zlib writes it.
    const int flevel = level == 1 ? 0 : level < 6 ? 1 : level == 6 || level < 0 ? 2 : 3;
    int header = (0x78 << 8) | (flevel << 6);
    // The two header bytes, read as one number, must be divisible by 31. Level 1 starts at 0x7800,
    // remainder 30, and becomes 0x7801.
    if (header % 31 != 0) {
        header += 31 - header % 31;
    }
    // Two header bytes plus the four of the closing checksum.
    qsizetype size = 6;
    for (const Band& band : deflated) {
        size += band.deflated.size();
    }
    QByteArray out;
    out.reserve(size);
    out.append(char(header >> 8)).append(char(header & 0xFF));
    uLong adler = adler32(0, nullptr, 0);
    for (Band& band : deflated) {
        out.append(band.deflated);
        adler = adler32_combine(adler, band.adler, z_off_t(band.length));
        band.deflated = QByteArray();
    }
    appendBigEndian(out, quint32(adler));
    return out;
}

namespace {

int paeth(int a, int b, int c) {
    // Picks the neighbour nearest to a + b - c, ties going to a, then b. For 10, 20 and 12 the
    // estimate is 18, so 20 wins.
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Row y of the image as PNG stores it before filtering: R, G, B (and A) bytes.
void rawRow(const QImage& image, int y, bool alpha, uchar* out) {
    // Valid only for 32-bit formats, which encodePng ensures by converting first.
    const auto* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
        const QRgb c = pixels[x];
        *out++ = uchar(qRed(c));
        *out++ = uchar(qGreen(c));
        *out++ = uchar(qBlue(c));
        if (alpha) {
            *out++ = uchar(qAlpha(c));
        }
    }
}

// Writes the filter byte and the filtered row: of None, Sub, Up, Average and Paeth the
// one whose bytes, taken as signed, sum smallest.
void filterRow(const uchar* row, const uchar* above, qsizetype size, int bpp, uchar* out,
               std::vector<uchar>& trial) {
    trial.resize(std::size_t(size));
    long best = -1;
    for (int filter = 0; filter < 5; ++filter) {
        long sum = 0;
        for (qsizetype i = 0; i < size; ++i) {
            // The left neighbour is the same channel one pixel back, hence bpp bytes; neighbours
            // outside the image count as 0.
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= bpp ? above[i - bpp] : 0;
            int predicted = 0;
            switch (filter) {
                case 1:
                    predicted = a;
                    break;
                case 2:
                    predicted = b;
                    break;
                case 3:
                    predicted = (a + b) / 2;
                    break;
                case 4:
                    predicted = paeth(a, b, c);
                    break;
                default:
                    break;
            }
            // Differences wrap modulo 256: 3 - 5 is stored as 254 and adds 2 to the sum.
            const uchar value = uchar(row[i] - predicted);
            trial[std::size_t(i)] = value;
            sum += value < 128 ? value : 256 - value;
        }
        // Strictly smaller, so on a tie the lower filter number stays.
        if (best < 0 || sum < best) {
            best = sum;
            out[0] = uchar(filter);
            std::memcpy(out + 1, trial.data(), std::size_t(size));
        }
    }
}

void appendChunk(QByteArray& png, const char* type, const QByteArray& data) {
    appendBigEndian(png, quint32(data.size()));
    // Taken after the length field, because the CRC covers only the type and data.
    const qsizetype start = png.size();
    png.append(type, 4).append(data);
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(png.constData() + start),
              uInt(png.size() - start));
    appendBigEndian(png, quint32(crc));
}

}  // namespace

std::optional<QByteArray> encodePng(const QImage& source) {
    if (source.isNull()) {
        return std::nullopt;
    }
    const bool alpha = source.hasAlphaChannel();
    const QImage image =
        source.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const int bpp = alpha ? 4 : 3;
    static std::atomic<std::uint64_t> calls{0};
    // Pool threads keep their thread_local rows between calls; the number stops a row left from
    // another image passing as the one above.
    const std::uint64_t call = ++calls;
    const qsizetype rowSize = qsizetype(image.width()) * bpp;
    const QByteArray pixels = deflateRows(
        image.height(), rowSize + 1,
        [&](int y, uchar* out) {
            // A band's rows come in order on one thread: the row above is the last one made
            // in this call.
            thread_local std::vector<uchar> row, above, trial;
            thread_local std::uint64_t lastCall = 0;
            thread_local int lastY = -1;
            // Typically true at a band's first row, such as row 64, whose predecessor belongs to
            // another band. Otherwise the swap turns the last row into the one above without
            // copying; at row 0 the result goes unused.
            if (y > 0 && (lastCall != call || lastY != y - 1)) {
                above.resize(std::size_t(rowSize));
                rawRow(image, y - 1, alpha, above.data());
            } else {
                std::swap(row, above);
            }
            row.resize(std::size_t(rowSize));
            rawRow(image, y, alpha, row.data());
            lastCall = call;
            lastY = y;
            filterRow(row.data(), y > 0 ? above.data() : nullptr, rowSize, bpp, out, trial);
        },
        1);
    QByteArray header;
    appendBigEndian(header, quint32(image.width()));
    appendBigEndian(header, quint32(image.height()));
    header.append(char(8)).append(char(alpha ? 6 : 2)).append(3, char(0));
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Signature, header data and the framing of three chunks take 57 bytes, so 64 avoids a
    // reallocation.
    png.reserve(pixels.size() + 64);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", pixels);
    appendChunk(png, "IEND", QByteArray());
    return png;
}

}  // namespace velnor
