// The ZIP writer, checked by readers that are not ours: Python's zipfile and Info-ZIP's unzip.
#include "library/zip_writer.h"

#include "python_zip.h"

#include "store/store_errors.h"
#include "support/manual_time.h"
#include "support/test_env.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

namespace velnor {
namespace {

using test::PythonReading;
using test::readWithPython;
using test::unzipTest;

// A photo-like PNG: its deflated pixels do not shrink again.
QByteArray noisyPng() {
    // The fixed seed gives the same picture on each run. Random pixels leave deflate next to
    // nothing to save, and the PNG is compressed already, so the writer is expected to store it as
    // it is.
    QImage image(64, 64, QImage::Format_RGB32);
    QRandomGenerator random(3);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, random.generate());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A ZIP entry holds the local wall-clock time without a zone. Building the instant from local time
// makes the expected date hold in whatever zone the test runs.
std::int64_t localMicros(QDate date, QTime time) {
    return QDateTime(date, time).toMSecsSinceEpoch() * 1000;
}

TEST(ZipWriter, CrcIsTheStandardReflectedOne) {
    EXPECT_EQ(crc32Of("abc"), 0x352441C2u);
    EXPECT_EQ(crc32Of({}), 0u);
    // The size is a multiple of four, so the 25,000 numbers fill the whole buffer and no
    // uninitialised byte is left in the comparison.
    QByteArray random(100'000, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    EXPECT_EQ(crc32Of(random),
              ::crc32(0, reinterpret_cast<const Bytef*>(random.constData()), uInt(random.size())));
}

TEST(ZipWriter, NoEntriesIsTheEndRecordAlone) {
    test::ManualClock clock;
    const QByteArray archive = ZipWriter(clock).finish();
    // The end record is 22 bytes: the signature and 18 bytes of counts, size, offset and comment
    // length, which are all zero in an empty archive.
    EXPECT_EQ(archive, QByteArray::fromHex("504B0506") + QByteArray(18, '\0'));
    const PythonReading reading = readWithPython(archive);
    EXPECT_TRUE(reading.opened);
    EXPECT_TRUE(reading.entries.isEmpty());
}

TEST(ZipWriter, EntriesComeBackExactlyThroughOtherReaders) {
    QByteArray random(300'000, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    struct Case {
        QString name;
        QByteArray bytes;
        int method;  // the one the writer must choose
    };
    // Method 0 is stored and 8 is deflated. The repeated texts shrink and are deflated; the single
    // "x", the random bytes and the PNG would not get smaller, and the empty entry has nothing to
    // compress. The Arabic name tries the encoding of names.
    const QList<Case> cases = {
        {QStringLiteral("empty.txt"), {}, 0},
        {QStringLiteral("text.txt"),
         QByteArray("some words, some words, some words. ").repeated(500), 8},
        {QStringLiteral("picture.png"), noisyPng(), 0},
        {QStringLiteral("random.bin"), random, 0},
        {QStringLiteral("ملاحظات الرياضيات.velnor"), QByteArray("{\"a\":1}").repeated(40), 8},
        {QStringLiteral("one"), QByteArray("x"), 0},
    };
    test::ManualClock clock(localMicros(QDate(2025, 3, 9), QTime(7, 5, 41)));
    ZipWriter writer(clock);
    for (const Case& c : cases)
        writer.addEntry(c.name, c.bytes);
    // The list of entries can be read before finish(), with the sizes and checksums already worked
    // out.
    ASSERT_EQ(writer.entries().size(), cases.size());
    EXPECT_EQ(writer.entries()[0].crc, 0u);
    EXPECT_EQ(writer.entries()[0].compressedSize, 0u);
    const QByteArray archive = writer.finish();

    const PythonReading reading = readWithPython(archive);
    ASSERT_TRUE(reading.opened);
    // Python's testzip reads each entry and compares its checksum.
    EXPECT_TRUE(reading.testzipClean);
    ASSERT_EQ(reading.entries.size(), cases.size());
    for (int i = 0; i < cases.size(); ++i) {
        const QJsonObject entry = reading.entries[i].toObject();
        SCOPED_TRACE(cases[i].name.toStdString());
        EXPECT_EQ(entry.value(u"name").toString(), cases[i].name);
        // The bytes come as base64, since JSON cannot carry arbitrary ones.
        EXPECT_EQ(QByteArray::fromBase64(entry.value(u"data").toString().toLatin1()),
                  cases[i].bytes);
        EXPECT_EQ(entry.value(u"method").toInt(), cases[i].method);
        // Bit 11 says that the name is UTF-8. It is expected on the plain ASCII names as well.
        EXPECT_EQ(entry.value(u"flags").toInt() & 0x0800, 0x0800);
        // ZIP times count in steps of two seconds, so the 41 set on the clock comes back as 40.
        EXPECT_EQ(entry.value(u"date_time").toArray(), (QJsonArray{2025, 3, 9, 7, 5, 40}));
    }
    EXPECT_TRUE(unzipTest(archive).contains(u"No errors detected"))
        << unzipTest(archive).toStdString();
}

// The bytes of a small archive are pinned, so a change of any header field shows.
TEST(ZipWriter, TwoEntriesEqualTheFixture) {
    test::ManualClock clock(localMicros(QDate(2024, 5, 17), QTime(13, 45, 30)));
    ZipWriter writer(clock);
    writer.addEntry(QStringLiteral("a.txt"), QByteArray("hello hello hello hello hello\n"));
    writer.addEntry(QStringLiteral("ب.bin"), QByteArray("\x01\x02\x03", 3));
    const QByteArray archive = writer.finish();
    // With the variable set the fixture is rewritten first, and the comparison then reads back
    // what was just written. Only a run without it checks the writer against the pinned bytes.
    if (qEnvironmentVariableIsSet("VELNOR_WRITE_ZIP_FIXTURE")) {
        test::writeFile(QStringLiteral(VELNOR_FIXTURES_DIR "/zip/two_entries.zip"), archive);
    }
    const QByteArray fixture =
        test::readFile(QStringLiteral(VELNOR_FIXTURES_DIR "/zip/two_entries.zip"));
    // Compared as hex so that a failure shows which bytes differ.
    EXPECT_EQ(QString::fromLatin1(archive.toHex()), QString::fromLatin1(fixture.toHex()));
    const PythonReading reading = readWithPython(fixture);
    EXPECT_TRUE(reading.testzipClean);
    EXPECT_EQ(reading.entries.size(), 2);
}

TEST(ZipWriter, RefusedEntriesLeaveAValidArchive) {
    test::ManualClock clock;
    ZipWriter writer(clock);
    writer.addEntry(QStringLiteral("kept"), QByteArray("kept bytes"));
    // A name of 65,536 bytes does not fit its 16-bit length; 65,535 does.
    EXPECT_THROW(writer.addEntry(QString(0x10000, u'n'), "x"), UserFacingError);
    writer.addEntry(QString(0xFFFF, u'n'), "x");
    // Counting starts at the writer's own number of entries, which is 2 here: the refused name
    // must not have been counted. The numbers serve as distinct names.
    for (int i = writer.entries().size(); i < ZipWriter::kMaxEntries; ++i) {
        writer.addEntry(QString::number(i), {});
    }
    // Caught by hand and not with EXPECT_THROW, because the message the user would see is checked
    // too.
    try {
        writer.addEntry(QStringLiteral("one too many"), "x");
        ADD_FAILURE() << "the 65,535th entry was accepted";
    } catch (const UserFacingError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("الملف كبير جداً"));
    }
    // Finished after two refusals: a refused entry must leave neither bytes nor a directory record
    // behind, or the readers would stumble over it.
    const QByteArray archive = writer.finish();
    const PythonReading reading = readWithPython(archive);
    ASSERT_TRUE(reading.opened);
    EXPECT_TRUE(reading.testzipClean);
    ASSERT_EQ(reading.entries.size(), ZipWriter::kMaxEntries);
    EXPECT_EQ(reading.entries[0].toObject().value(u"data").toString(),
              QString::fromLatin1(QByteArray("kept bytes").toBase64()));
    EXPECT_EQ(reading.entries[1].toObject().value(u"name").toString().size(), 0xFFFF);
}

}  // namespace
}  // namespace velnor
