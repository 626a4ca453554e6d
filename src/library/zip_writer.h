#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace velnor {

class Clock;

// One entry as written: the fields its local and central headers carry.
struct ZipEntry {
    QByteArray name;           // UTF-8
    std::uint16_t method = 0;  // 8 = deflate, 0 = stored
    std::uint16_t time = 0;    // DOS time of the moment it was added
    std::uint16_t date = 0;    // DOS date of that moment
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t headerOffset = 0;
};

// A plain PKZIP archive built in memory: UTF-8 names, raw deflate or stored, and nothing else
// (no ZIP64, descriptors, extra fields or comments). Used for one archive, then dropped.
class ZipWriter {
public:
    // Without ZIP64, readers take 0xFFFF and 0xFFFFFFFF as "see the ZIP64 record", so the
    // counts, sizes and offsets stay below them.
    static constexpr int kMaxEntries = 0xFFFE;
    static constexpr std::uint32_t kMaxSize = 0xFFFFFFFE;
    static constexpr int kMaxNameBytes = 0xFFFF;

    // The clock stamps each entry with its local time.
    explicit ZipWriter(const Clock& clock);

    // Appends one entry, deflated when that makes it strictly smaller. Throws a UserFacingError
    // ("the file is too large") when the entry would break a limit of the format, the central
    // directory included; the archive made so far stays as it was.
    void addEntry(const QString& name, const QByteArray& bytes);

    // The central directory and the end record appended: the whole archive.
    QByteArray finish();

    const QList<ZipEntry>& entries() const { return entries_; }

private:
    const Clock& clock_;
    QByteArray out_;
    QList<ZipEntry> entries_;
    std::uint64_t centralSize_ = 0;
};

// The standard reflected CRC-32 (polynomial 0xEDB88320).
std::uint32_t crc32Of(const QByteArray& bytes);

}  // namespace velnor
