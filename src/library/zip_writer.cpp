#include "library/zip_writer.h"

#include "base/clock.h"
#include "base/translation.h"
#include "library/zip_format.h"
#include "store/store_errors.h"

#include <QDateTime>

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace velnor {

namespace {

constexpr std::uint16_t kVersion = 20;

[[noreturn]] void refuseLargeArchive() {
    throw UserFacingError(translate(u"الملف كبير جداً"));
}

void put16(QByteArray& out, std::uint32_t v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

void put32(QByteArray& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Raw deflate, or nothing when the result would not be strictly smaller than the input.
std::optional<QByteArray> deflateSmaller(const QByteArray& bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    z_stream stream{};
    if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // Room for one byte less than the input: a stream that does not end in it is not smaller.
    QByteArray out(bytes.size() - 1, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const auto written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    out.truncate(written);
    return out;
}

// DOS time and date of a moment in local time; DOS dates cover 1980 to 2107 only.
std::pair<std::uint16_t, std::uint16_t> dosTimeAndDate(std::int64_t micros) {
    QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime();
    const QDateTime first(QDate(1980, 1, 1), QTime(0, 0));
    const QDateTime last(QDate(2107, 12, 31), QTime(23, 59, 58));
    if (local < first)
        local = first;
    if (local > last)
        local = last;
    const QDate d = local.date();
    const QTime t = local.time();
    const auto time = std::uint16_t((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    const auto date = std::uint16_t(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    return {time, date};
}

}  // namespace

std::uint32_t crc32Of(const QByteArray& bytes) {
    return std::uint32_t(
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.constData()), z_size_t(bytes.size())));
}

namespace {

// From the flags to the name's length, the local header and the central directory agree.
void putSharedFields(QByteArray& out, const ZipEntry& entry) {
    put16(out, kZipUtf8Flag);
    put16(out, entry.method);
    put16(out, entry.time);
    put16(out, entry.date);
    put32(out, entry.crc);
    put32(out, entry.compressedSize);
    put32(out, entry.uncompressedSize);
    put16(out, std::uint32_t(entry.name.size()));
}

}  // namespace

ZipWriter::ZipWriter(const Clock& clock) : clock_(clock) {}

void ZipWriter::addEntry(const QString& name, const QByteArray& bytes) {
    ZipEntry entry;
    entry.name = name.toUtf8();
    if (entries_.size() >= kMaxEntries || entry.name.size() > kMaxNameBytes ||
        std::uint64_t(bytes.size()) > kMaxSize) {
        refuseLargeArchive();
    }
    const std::optional<QByteArray> deflated = deflateSmaller(bytes);
    const QByteArray& data = deflated ? *deflated : bytes;
    // The next header, or the central directory, must still start at an offset that fits.
    const std::uint64_t localEnd =
        std::uint64_t(out_.size()) + kZipLocalHeaderBytes + entry.name.size() + data.size();
    const std::uint64_t centralSize = centralSize_ + kZipCentralHeaderBytes + entry.name.size();
    if (localEnd > kMaxSize || centralSize > kMaxSize)
        refuseLargeArchive();

    entry.method = deflated ? 8 : 0;
    std::tie(entry.time, entry.date) = dosTimeAndDate(clock_.nowMicros());
    entry.crc = crc32Of(bytes);
    entry.compressedSize = std::uint32_t(data.size());
    entry.uncompressedSize = std::uint32_t(bytes.size());
    entry.headerOffset = std::uint32_t(out_.size());

    put32(out_, kZipLocalSignature);
    put16(out_, kVersion);
    putSharedFields(out_, entry);
    put16(out_, 0);  // extra field length
    out_.append(entry.name);
    out_.append(data);
    centralSize_ = centralSize;
    entries_.append(std::move(entry));
}

QByteArray ZipWriter::finish() {
    const auto centralStart = std::uint32_t(out_.size());
    out_.reserve(out_.size() + qsizetype(centralSize_) + kZipEndRecordBytes);
    for (const ZipEntry& entry : std::as_const(entries_)) {
        put32(out_, kZipCentralSignature);
        put16(out_, kVersion);
        put16(out_, kVersion);
        putSharedFields(out_, entry);
        put16(out_, 0);  // extra field length
        put16(out_, 0);  // comment length
        put16(out_, 0);  // disk number start
        put16(out_, 0);  // internal attributes
        put32(out_, 0);  // external attributes
        put32(out_, entry.headerOffset);
        out_.append(entry.name);
    }
    const auto centralEnd = std::uint32_t(out_.size());
    put32(out_, kZipEndSignature);
    put16(out_, 0);
    put16(out_, 0);
    put16(out_, std::uint32_t(entries_.size()));
    put16(out_, std::uint32_t(entries_.size()));
    put32(out_, centralEnd - centralStart);
    put32(out_, centralStart);
    put16(out_, 0);
    return std::exchange(out_, {});
}

}  // namespace velnor
