#include "library/zip_reader.h"

#include "base/encodings.h"
#include "library/zip_format.h"

#include <QSet>

#include <zlib.h>

#include <array>

namespace velnor {

namespace {

std::uint16_t read16(QByteArrayView bytes, qsizetype at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
}

std::uint32_t read32(QByteArrayView bytes, qsizetype at) {
    return std::uint32_t(read16(bytes, at)) | (std::uint32_t(read16(bytes, at + 2)) << 16);
}

// The fields the local header and the central header share, from the flags to the name's
// length.
struct SharedFields {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t time = 0;
    std::uint16_t date = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;

    static SharedFields at(QByteArrayView bytes, qsizetype at) {
        return {read16(bytes, at),      read16(bytes, at + 2), read16(bytes, at + 4),
                read16(bytes, at + 6),  read32(bytes, at + 8), read32(bytes, at + 12),
                read32(bytes, at + 16), read16(bytes, at + 20)};
    }
    bool operator==(const SharedFields&) const = default;
};

// A name the writer could have given: a plain file name that cannot leave the folder it is
// extracted into.
bool isPlainEntryName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..") {
        return false;
    }
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || QStringView(u"\\/:*?\"<>|").contains(c)) {
            return false;
        }
    }
    return true;
}

// Inflates (or copies) the entry's data, never past its recorded size, and checks that all
// the data is used and the size and CRC-32 match. Keeps the bytes when `out` is given.
bool unpackEntry(QByteArrayView archive, const ZipReadEntry& entry, QByteArray* out) {
    const QByteArrayView data = archive.sliced(entry.dataOffset, entry.compressedSize);
    if (entry.method == 0) {
        if (std::uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()),
                                  z_size_t(data.size()))) != entry.crc) {
            return false;
        }
        if (out) {
            *out = data.toByteArray();
        }
        return true;
    }
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) {
        return false;
    }
    if (out) {
        out->clear();
        out->reserve(entry.uncompressedSize);
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    std::array<char, 65536> chunk;
    std::uint64_t produced = 0;
    std::uint32_t crc = 0;
    bool ended = false;
    bool failed = false;
    while (!ended && !failed) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        const int result = inflate(&stream, Z_NO_FLUSH);
        const auto count = std::uint64_t(chunk.size() - stream.avail_out);
        produced += count;
        // A stream that says less than it gives is cut off here, whatever it would become.
        if (produced > entry.uncompressedSize) {
            failed = true;
            break;
        }
        crc = std::uint32_t(crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), count));
        if (out) {
            out->append(chunk.data(), qsizetype(count));
        }
        if (result == Z_STREAM_END) {
            ended = true;
        } else if (result != Z_OK) {
            failed = true;  // damaged, or the data ends before the stream does
        }
    }
    const bool used = stream.avail_in == 0;
    inflateEnd(&stream);
    return ended && used && produced == entry.uncompressedSize && crc == entry.crc;
}

}  // namespace

bool looksLikeZipArchive(QByteArrayView bytes) {
    return bytes.size() >= 4 &&
           (read32(bytes, 0) == kZipLocalSignature || read32(bytes, 0) == kZipEndSignature);
}

std::optional<QList<ZipReadEntry>> checkZipArchive(QByteArrayView archive,
                                                   const ZipReadLimits& limits) {
    const qsizetype size = archive.size();
    if (size < kZipEndRecordBytes || size > qsizetype(0xFFFFFFFF)) {
        return std::nullopt;
    }
    const qsizetype end = size - kZipEndRecordBytes;
    if (read32(archive, end) != kZipEndSignature || read16(archive, end + 4) != 0 ||
        read16(archive, end + 6) != 0 || read16(archive, end + 20) != 0) {
        return std::nullopt;
    }
    const int count = read16(archive, end + 10);
    const qsizetype centralSize = read32(archive, end + 12);
    const qsizetype centralStart = read32(archive, end + 16);
    // The entry count is bounded before any header is looked at.
    if (read16(archive, end + 8) != count || count > limits.maxEntries ||
        centralStart + centralSize != end) {
        return std::nullopt;
    }

    QList<ZipReadEntry> entries;
    entries.reserve(count);
    QSet<QString> names;
    qsizetype central = centralStart;
    qsizetype nextLocal = 0;
    std::uint64_t total = 0;
    for (int i = 0; i < count; ++i) {
        if (central + kZipCentralHeaderBytes > end ||
            read32(archive, central) != kZipCentralSignature ||
            read16(archive, central + 4) != 20 || read16(archive, central + 6) != 20) {
            return std::nullopt;
        }
        const SharedFields fields = SharedFields::at(archive, central + 8);
        const qsizetype offset = read32(archive, central + 42);
        // No extra field, comment, other disk or attributes.
        if (read16(archive, central + 30) != 0 || read16(archive, central + 32) != 0 ||
            read16(archive, central + 34) != 0 || read16(archive, central + 36) != 0 ||
            read32(archive, central + 38) != 0) {
            return std::nullopt;
        }
        // Only stored and deflated data, no encryption or descriptors.
        if ((fields.flags != 0 && fields.flags != kZipUtf8Flag) ||
            (fields.method != 0 && fields.method != 8) ||
            (fields.method == 0 && fields.compressedSize != fields.uncompressedSize)) {
            return std::nullopt;
        }
        // Sizes are bounded before anything is inflated.
        total += fields.uncompressedSize;
        if (fields.uncompressedSize > limits.maxEntryBytes || total > limits.maxTotalBytes) {
            return std::nullopt;
        }
        const qsizetype nameStart = central + kZipCentralHeaderBytes;
        if (fields.nameLength == 0 || nameStart + fields.nameLength > end) {
            return std::nullopt;
        }
        const QByteArrayView nameBytes = archive.sliced(nameStart, fields.nameLength);
        central = nameStart + fields.nameLength;

        // The entries lie back to back, each local header telling what the central one does.
        if (offset != nextLocal || offset + kZipLocalHeaderBytes > centralStart ||
            read32(archive, offset) != kZipLocalSignature || read16(archive, offset + 4) != 20 ||
            !(SharedFields::at(archive, offset + 6) == fields) ||
            read16(archive, offset + 28) != 0) {
            return std::nullopt;
        }
        const qsizetype dataOffset = offset + kZipLocalHeaderBytes + fields.nameLength;
        if (dataOffset + qsizetype(fields.compressedSize) > centralStart ||
            archive.sliced(offset + kZipLocalHeaderBytes, fields.nameLength) != nameBytes) {
            return std::nullopt;
        }
        nextLocal = dataOffset + fields.compressedSize;

        const std::optional<QString> name = decodeUtf8Strict(nameBytes);
        if (!name || !isPlainEntryName(*name)) {
            return std::nullopt;
        }
        // Two names one case-insensitive folder would hold as one file.
        const QString folded = name->toCaseFolded();
        if (names.contains(folded)) {
            return std::nullopt;
        }
        names.insert(folded);
        entries.append({*name, fields.method, fields.crc, fields.compressedSize,
                        fields.uncompressedSize, dataOffset});
    }
    if (central != end || nextLocal != centralStart) {
        return std::nullopt;
    }
    for (const ZipReadEntry& entry : std::as_const(entries)) {
        if (!unpackEntry(archive, entry, nullptr)) {
            return std::nullopt;
        }
    }
    return entries;
}

std::optional<QByteArray> zipEntryBytes(QByteArrayView archive, const ZipReadEntry& entry) {
    if (entry.dataOffset < 0 ||
        entry.dataOffset + qsizetype(entry.compressedSize) > archive.size()) {
        return std::nullopt;
    }
    QByteArray bytes;
    if (!unpackEntry(archive, entry, &bytes)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace velnor
