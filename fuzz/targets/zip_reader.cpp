// The ZIP reader of backups, fed an archive: an archive it accepts looks like one to the
// importer, each entry it lists reads back whole at its recorded size and CRC-32, each limit
// holds at its edge, and the entries written again by the writer read back the same. The
// bytes are also taken as the content of an entry the writer writes, which must read back.
#include "fuzz_target.h"

#include "base/clock.h"
#include "library/zip_reader.h"
#include "library/zip_writer.h"

#include <QSet>

namespace velnor::fuzz::zip_reader {

class FixedClock final : public Clock {
public:
    std::int64_t nowMicros() const override { return 1'700'000'000'000'000; }
    std::int64_t monotonicMillis() const override { return 0; }
};

// One below what the archive holds refuses it; the limit itself takes it.
void expectLimitsAtTheEdge(QByteArrayView archive, const QList<ZipReadEntry>& entries) {
    std::uint64_t total = 0;
    std::uint64_t largest = 0;
    for (const ZipReadEntry& entry : entries) {
        total += entry.uncompressedSize;
        largest = std::max<std::uint64_t>(largest, entry.uncompressedSize);
    }
    VELNOR_FUZZ_CHECK(checkZipArchive(archive, {int(entries.size()), largest, total}).has_value());
    if (!entries.isEmpty()) {
        VELNOR_FUZZ_CHECK(!checkZipArchive(archive, {int(entries.size()) - 1}).has_value());
    }
    if (largest > 0) {
        VELNOR_FUZZ_CHECK(!checkZipArchive(archive, {2000, largest - 1}).has_value());
    }
    if (total > 0) {
        VELNOR_FUZZ_CHECK(!checkZipArchive(archive, {2000, largest, total - 1}).has_value());
    }
}

// The bytes taken as an entry's content too: the archive a backup of them makes reads back
// byte for byte, stored or deflated as the writer chose.
void expectWrittenReadBack(QByteArrayView bytes) {
    const FixedClock clock;
    ZipWriter writer(clock);
    writer.addEntry(QStringLiteral("لوحة.velnor"), bytes.toByteArray());
    const QByteArray archive = writer.finish();
    const std::optional<QList<ZipReadEntry>> entries = checkZipArchive(archive);
    VELNOR_FUZZ_CHECK(entries.has_value() && entries->size() == 1);
    VELNOR_FUZZ_CHECK(zipEntryBytes(archive, entries->front()) == bytes);
}

}  // namespace velnor::fuzz::zip_reader

VELNOR_FUZZ_TARGET(zip_reader) {
    const QByteArrayView archive(reinterpret_cast<const char*>(data), qsizetype(size));
    expectWrittenReadBack(archive);
    const std::optional<QList<velnor::ZipReadEntry>> entries = velnor::checkZipArchive(archive);
    if (!entries) {
        return;
    }
    VELNOR_FUZZ_CHECK(velnor::looksLikeZipArchive(archive));
    QSet<QString> names;
    QList<QByteArray> contents;
    for (const velnor::ZipReadEntry& entry : *entries) {
        VELNOR_FUZZ_CHECK(!entry.name.isEmpty());
        VELNOR_FUZZ_CHECK(!names.contains(entry.name.toCaseFolded()));
        names.insert(entry.name.toCaseFolded());
        const std::optional<QByteArray> bytes = velnor::zipEntryBytes(archive, entry);
        VELNOR_FUZZ_CHECK(bytes.has_value());
        VELNOR_FUZZ_CHECK(std::uint64_t(bytes->size()) == entry.uncompressedSize);
        VELNOR_FUZZ_CHECK(velnor::crc32Of(*bytes) == entry.crc);
        contents.append(*bytes);
    }
    expectLimitsAtTheEdge(archive, *entries);

    const FixedClock clock;
    velnor::ZipWriter writer(clock);
    for (qsizetype i = 0; i < entries->size(); ++i) {
        writer.addEntry(entries->at(i).name, contents.at(i));
    }
    const QByteArray rewritten = writer.finish();
    const std::optional<QList<velnor::ZipReadEntry>> again = velnor::checkZipArchive(rewritten);
    VELNOR_FUZZ_CHECK(again.has_value());
    VELNOR_FUZZ_CHECK(again->size() == entries->size());
    for (qsizetype i = 0; i < again->size(); ++i) {
        VELNOR_FUZZ_CHECK(again->at(i).name == entries->at(i).name);
        VELNOR_FUZZ_CHECK(velnor::zipEntryBytes(rewritten, again->at(i)) == contents.at(i));
    }
}
