// The file of a recording whose writer was killed: read and mended, with the tails a crash
// leaves and with damaged or hostile boxes.
#include "platform/fragmented_mp4.h"

#include "support/test_env.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>

namespace velnor {
namespace {

// Recorded by the app's own pipeline (mp4mux, fragments of 500 ms) and killed: the moov at
// 32, four whole fragments (moof + mdat) from 780 to the end, no length in the header.
// ffprobe gives it 1.9505 s.
constexpr std::int64_t kWholeBytes = 9884;
constexpr std::int64_t kDurationMs = 1950;
constexpr qsizetype kFirstMoof = 780;
constexpr qsizetype kSecondMoof = 3056;  // its mdat starts at 3392
constexpr qsizetype kLastMdat = 7944;
constexpr qsizetype kMehdDuration = 740;  // the mehd's 64-bit duration, movie timescale 1800
constexpr qsizetype kFirstRunCount = 856;

QByteArray killedRecording() {
    return test::readFile(QStringLiteral(VELNOR_FIXTURES_DIR "/audio/killed_recording.m4a"));
}

QByteArray patched32(QByteArray bytes, qsizetype at, quint32 value) {
    qToBigEndian<quint32>(value, bytes.data() + at);
    return bytes;
}

TEST(FragmentedMp4, AKilledRecordingIsCutToItsWholeFragmentsAndTheHeaderGetsTheirLength) {
    const QByteArray whole = killedRecording();
    ASSERT_EQ(whole.size(), kWholeBytes);
    const QByteArray fragment = whole.mid(kSecondMoof, 3392 - kSecondMoof + 1940);
    QByteArray noMovieExtends = whole.left(kFirstMoof);
    noMovieExtends.replace(720 + 4, 4, "free");
    // The last mdat's header turned into a 64-bit size of 2^64 - 1.
    QByteArray hugeBox = patched32(whole, kLastMdat, 1);
    hugeBox.replace(kLastMdat + 8, 8, QByteArray(8, '\xff'));
    struct Row {
        const char* name;
        QByteArray bytes;
        std::optional<std::int64_t> durationMs;  // none: not a fragmented file, left alone
        qsizetype sizeAfter;
    };
    const Row rows[] = {
        {"killed between fragments", whole, kDurationMs, kWholeBytes},
        {"killed inside a fragment's audio", whole + fragment.left(400), kDurationMs, kWholeBytes},
        {"killed inside a box header", whole + fragment.left(5), kDurationMs, kWholeBytes},
        {"a fragment header without its audio", whole + fragment.left(336), kDurationMs,
         kWholeBytes},
        {"killed before the first fragment", whole.left(kFirstMoof + 100), 0, kFirstMoof},
        // A box that claims more than the file holds is a cut-off one.
        {"a 64-bit box size past the end", hugeBox, 1462, kLastMdat - 336},
        // Damage before the end is no crash's tail: nothing after it is cut.
        {"a run claiming four billion samples", patched32(whole, kFirstRunCount, 0xFFFFFFFF), 0,
         kWholeBytes},
        {"a box smaller than its header", patched32(whole, kSecondMoof, 4), 487, kWholeBytes},
        {"an MPEG-4 file without fragments", noMovieExtends, std::nullopt, kFirstMoof},
        {"no MPEG-4 file at all", QByteArray(5000, 'x'), std::nullopt, 5000},
        {"empty", QByteArray(), std::nullopt, 0},
    };
    QTemporaryDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(QStringLiteral("r.m4a"));
        test::writeFile(path, row.bytes);
        const std::optional<Mp4Fragments> read = readMp4Fragments(path);
        ASSERT_EQ(read.has_value(), row.durationMs.has_value());
        EXPECT_EQ(test::readFile(path), row.bytes) << "reading changes nothing";
        if (read) {
            EXPECT_EQ(read->durationMs, *row.durationMs);
            EXPECT_EQ(read->fileBytes, row.bytes.size());
        }
        EXPECT_EQ(repairMp4Fragments(path), row.durationMs);
        const QByteArray after = test::readFile(path);
        EXPECT_EQ(after.size(), row.sizeAfter);
        if (!row.durationMs) {
            EXPECT_EQ(after, row.bytes);
            continue;
        }
        // The length the players read, in the movie's timescale, rounded up.
        EXPECT_EQ(qFromBigEndian<quint64>(after.constData() + kMehdDuration),
                  quint64((*row.durationMs * 1800 + 999) / 1000));
        EXPECT_EQ(after.left(kMehdDuration), row.bytes.left(kMehdDuration));
        EXPECT_EQ(after.mid(kMehdDuration + 8),
                  row.bytes.mid(kMehdDuration + 8, after.size() - kMehdDuration - 8));
        EXPECT_EQ(repairMp4Fragments(path), row.durationMs) << "mending twice changes nothing";
        EXPECT_EQ(test::readFile(path), after);
    }
}

}  // namespace
}  // namespace velnor
