#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// What a backup archive may hold; anything past these is refused before a byte is inflated.
struct ZipReadLimits {
    int maxEntries = 2000;
    std::uint64_t maxEntryBytes = 209'715'200;
    std::uint64_t maxTotalBytes = 4'294'967'295;
};

// One entry of a checked archive: where its data lies in the archive and what it must become.
struct ZipReadEntry {
    QString name;
    std::uint16_t method = 0;  // 0 = stored, 8 = deflate
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    qsizetype dataOffset = 0;
};

// Reads exactly the layout ZipWriter writes: local headers with their data back to back, the
// central directory right after them and the end record closing the archive, no ZIP64,
// encryption, data descriptors, extra fields or comments, names in strict UTF-8 that are plain
// file names (no folders, "..", control characters or repeats). The whole archive is checked,
// every entry inflated once and its size and CRC-32 compared, so that a damaged or hostile
// archive is refused as a whole before anything is taken from it. Nothing when refused. Any
// thread.
std::optional<QList<ZipReadEntry>> checkZipArchive(QByteArrayView archive,
                                                   const ZipReadLimits& limits = {});

// The bytes of an entry checkZipArchive gave for the same archive; nothing should they not
// inflate to the recorded size and CRC-32.
std::optional<QByteArray> zipEntryBytes(QByteArrayView archive, const ZipReadEntry& entry);

// True when the bytes begin as a ZIP archive does (a local header, or the end record of an
// empty one).
bool looksLikeZipArchive(QByteArrayView bytes);

}  // namespace velnor
