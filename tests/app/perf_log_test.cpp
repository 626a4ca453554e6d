/*
 * Runs a performance log on manual time and compares the text file it leaves, line by line. A test
 * starts a session, feeds frames through reportFrameTiming, which reaches the log while it is
 * started, and then stops the log or advances the timers so the held lines are written. The file
 * is then read back from a temporary folder. Clock, timers and log are shared by the steps of one
 * test, so an expected time stamp must be taken at the same manual time as the event it belongs
 * to.
 */
#include "app/perf_log.h"

#include "base/iso_time.h"
#include "editor/board_canvas.h"
#include "editor/board_controller.h"
#include "support/editor_fixture.h"
#include "support/manual_time.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// Places the two phases back to back: raster starts at the instant build finishes. frameOf(1'500,
// 33'000) gives the stamps 5'000'000, 5'001'500, 5'001'500 and 5'034'500. The fixed start has no
// link to the manual clock, so the times expected in log lines come from the clock and not from
// the frame. A negative build time puts the finish before the start.
FrameTiming frameOf(std::int64_t buildUs, std::int64_t rasterUs) {
    const std::int64_t start = 5'000'000;
    return FrameTiming{start, start + buildUs, start + buildUs, start + buildUs + rasterUs};
}

class PerfLogTest : public ::testing::Test {
protected:
    QString logPath() const { return QDir(tmp_.path()).filePath(QStringLiteral("perf.log")); }

    // Splitting "a\nb\n" gives "a", "b" and an empty tail, and the tail is dropped. An absent file
    // and an empty one both give an empty list, so a test that cares about the difference checks
    // for the file itself.
    QStringList lines() const {
        if (!QFileInfo::exists(logPath())) {
            return {};
        }
        const QString text = QString::fromUtf8(test::readFile(logPath()));
        EXPECT_TRUE(text.isEmpty() || text.endsWith(u'\n')) << "every line ends with a break";
        QStringList result = text.split(u'\n');
        result.removeLast();
        return result;
    }

    // Manual time stands still between advances, so this can be called after the event it
    // describes, as long as nothing has moved the clock since.
    QString now() const { return formatIsoLocal(clock_.nowMicros()); }

    // The text is captured by value, so the provider stays usable after the argument has gone.
    static PerfLog::ContextProvider context(const QString& text) {
        return [text]() -> std::optional<QString> { return text; };
    }

    // The order matters: timers_ is built on clock_, and log_ on both of them and on a path inside
    // tmp_. Members are destroyed in reverse, so the log goes first while the things it refers to
    // still exist.
    QTemporaryDir tmp_;
    test::ManualClock clock_{1'765'000'000'123'456};
    test::ManualTimerSource timers_{clock_};
    PerfLog log_{clock_, timers_, [this] { return logPath(); }};
};

// The limit applies to each phase by itself and not to their sum: 32 ms of build plus 32 ms of
// raster is 64 ms, yet not slow. Microseconds are cut down to whole milliseconds before the
// comparison.
TEST_F(PerfLogTest, SlowFramesAreThoseWithAPhaseOfAtLeast33WholeMs) {
    struct Case {
        const char* name;
        std::int64_t buildUs, rasterUs;
        const char* slowLine;  // nullptr: not slow
        // The longer of the two phases in whole milliseconds; a negative phase counts as 0.
        int worstMs;
    };
    const Case cases[] = {
        {"slow build, fast raster", 40'000, 10'000, " build=40ms raster=10ms ctx", 40},
        {"exactly 33 ms of build", 33'000, 0, " build=33ms raster=0ms ctx", 33},
        {"exactly 33 ms of raster", 1'500, 33'000, " build=1ms raster=33ms ctx", 33},
        {"32 ms in both phases", 32'000, 32'000, nullptr, 32},
        {"32.999 ms truncates to 32", 32'999, 0, nullptr, 32},
        {"a backwards clock is not slow", -50'000, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share log_, so the file is removed to let the session line come first again.
        // The counters need no such help, because the summary written by the previous stop has
        // reset them.
        QFile::remove(logPath());
        log_.startPerfLog(context(QStringLiteral("ctx")));
        // Taken before the clock moves: the session line carries the start time, while the slow
        // line and the summary carry the later one.
        const QString sessionTime = now();
        clock_.advanceMicros(300'000);  // past the previous row's slow line
        const QString frameTime = now();
        reportFrameTiming(frameOf(c.buildUs, c.rasterUs));
        log_.stopPerfLog();

        QStringList expected{QStringLiteral("--- ") + sessionTime + QStringLiteral(" session")};
        if (c.slowLine) {
            expected << frameTime + QString::fromLatin1(c.slowLine);
        }
        expected << QStringLiteral("%1 summary frames=1 slow=%2 worst=%3ms")
                        .arg(frameTime)
                        .arg(c.slowLine ? 1 : 0)
                        .arg(c.worstMs);
        EXPECT_EQ(lines(), expected);
    }
}

// Of the 13 frames, 12 are slow: ten from 35 to 44 ms, then 50 and 60 ms. Only the first and the
// 60 ms one get a line, so the file holds the session line, two slow lines and the summary.
TEST_F(PerfLogTest, SlowLinesAreLimitedToOnePer250MsWhileTheSummaryCountsEveryFrame) {
    clock_.setMicros(1'765'000'000'123'000);  // on a whole ms, so the 250 ms edge is exact
    log_.startPerfLog(context(QStringLiteral("strokes=1")));
    const QString first = now();
    for (int i = 0; i < 10; ++i) {
        reportFrameTiming(frameOf(35'000 + i * 1000, 0));
        clock_.advanceMicros(20'000);  // ten frames within 200 ms
    }
    // The loop has already moved the clock by 200'000 us, so this adds the 49'999 us that bring it
    // one microsecond short of the edge.
    clock_.advanceMicros(249'999 - 200'000);
    reportFrameTiming(frameOf(50'000, 0));  // 249.999 ms after the first line: still quiet
    clock_.advanceMicros(1);
    const QString second = now();
    reportFrameTiming(frameOf(0, 60'000));  // 250 ms after it: a new line
    reportFrameTiming(frameOf(1'000, 2'000));
    log_.stopPerfLog();

    const QStringList got = lines();
    ASSERT_EQ(got.size(), 4) << got.join(u'\n').toStdString();
    EXPECT_EQ(got[1], first + QStringLiteral(" build=35ms raster=0ms strokes=1"));
    EXPECT_EQ(got[2], second + QStringLiteral(" build=0ms raster=60ms strokes=1"));
    EXPECT_EQ(got[3], second + QStringLiteral(" summary frames=13 slow=12 worst=60ms"));
}

TEST_F(PerfLogTest, TheFileIsWrittenOnlyByTheFiveSecondFlushAndEmptyIntervalsAddNoSummary) {
    log_.startPerfLog(context(QStringLiteral("c")));
    reportFrameTiming(frameOf(40'000, 0));
    timers_.advance(4999ms);
    EXPECT_FALSE(QFileInfo::exists(logPath())) << "the frame callback does no file work";

    timers_.advance(1ms);
    const QString firstFlush = now();
    // The session line was held back as well, so the first flush writes three lines: session, slow
    // frame and summary.
    ASSERT_EQ(lines().size(), 3);
    EXPECT_EQ(lines()[2], firstFlush + QStringLiteral(" summary frames=1 slow=1 worst=40ms"));

    timers_.advance(5000ms);
    EXPECT_EQ(lines().size(), 3) << "no frames since the last flush: no summary";

    reportFrameTiming(frameOf(1'000, 2'000));
    timers_.advance(5000ms);
    ASSERT_EQ(lines().size(), 4);
    EXPECT_EQ(lines()[3], now() + QStringLiteral(" summary frames=1 slow=0 worst=2ms"))
        << "the counters were reset by the previous summary";

    log_.stopPerfLog();
    EXPECT_EQ(timers_.pending(), 0u) << "stop cancels the flush timer";
    // Had this frame been counted, the flush below would add a summary with worst=90ms. With
    // nothing held and no frames counted, a flush leaves the file as it is.
    reportFrameTiming(frameOf(90'000, 0));
    log_.flushPerfLog();
    EXPECT_EQ(lines().size(), 4) << "a stopped log is no longer fed frames";
}

TEST_F(PerfLogTest, AFilePastTheSizeLimitIsDeletedAtSessionStartAndOneAtTheLimitKept) {
    struct Case {
        const char* name;
        qint64 size;
        bool deleted;
    };
    const Case cases[] = {
        {"one byte over", PerfLog::sizeLimitBytes + 1, true},
        {"exactly at the limit", PerfLog::sizeLimitBytes, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray old(c.size, 'x');
        // The old content ends with a break, so in the kept file the session line starts on a line
        // of its own.
        old[c.size - 1] = '\n';
        test::writeFile(logPath(), old);
        // No frames follow, so the provider is not needed and no summary is written; the session
        // line is the only addition.
        log_.startPerfLog(nullptr);
        log_.stopPerfLog();

        const QByteArray bytes = test::readFile(logPath());
        const QByteArray session = "--- " + now().toUtf8() + " session\n";
        if (c.deleted) {
            EXPECT_EQ(bytes, session) << "the session line is the first line of a new file";
        } else {
            EXPECT_EQ(bytes, old + session);
        }
    }
}

TEST_F(PerfLogTest, ASecondStartWithoutStopSwitchesToTheNewContextWithoutANewSession) {
    log_.startPerfLog(context(QStringLiteral("first board")));
    log_.startPerfLog(context(QStringLiteral("second board")));
    EXPECT_EQ(timers_.pending(), 1u) << "one flush timer";
    reportFrameTiming(frameOf(50'000, 0));
    log_.stopPerfLog();
    EXPECT_FALSE(log_.isStarted()) << "one stop ends the session";

    QStringList got = lines();
    ASSERT_EQ(got.size(), 3);
    EXPECT_TRUE(got[0].endsWith(u" session"));
    EXPECT_EQ(got[1], now() + QStringLiteral(" build=50ms raster=0ms second board"));
    EXPECT_TRUE(got[2].contains(u" summary frames=1 slow=1 "))
        << "one callback registered, so the frame counted once";

    // Moves the clock so the new session line has a time of its own. No frame is reported in that
    // session, so it adds exactly one line to the three before.
    clock_.advanceMicros(1'000'000);
    log_.startPerfLog(context(QStringLiteral("third board")));
    log_.stopPerfLog();
    got = lines();
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[3], QStringLiteral("--- ") + now() + QStringLiteral(" session"))
        << "each new session after a stop has its own line";
}

TEST_F(PerfLogTest, AFailingOrMissingProviderGivesAnEmptyContext) {
    struct Case {
        const char* name;
        PerfLog::ContextProvider provider;
    };
    const Case cases[] = {
        {"throws", []() -> std::optional<QString> { throw std::runtime_error("no board"); }},
        {"gives nothing", []() -> std::optional<QString> { return std::nullopt; }},
        {"no provider", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath());
        // A second is well past the 250 ms limit on slow lines, which would otherwise carry over
        // from the previous row and hide this row's line.
        clock_.advanceMicros(1'000'000);
        log_.startPerfLog(c.provider);
        reportFrameTiming(frameOf(70'000, 0));
        log_.stopPerfLog();
        const QStringList got = lines();
        ASSERT_EQ(got.size(), 3);
        // The space before the context stays even when the context is empty, so the line ends with
        // a space.
        EXPECT_EQ(got[1], now() + QStringLiteral(" build=70ms raster=0ms "));
    }
}

TEST_F(PerfLogTest, WithoutADataFolderTheSessionWritesNothingAndTheNextOneStartsClean) {
    bool folderAvailable = false;
    // A separate log is used because its path lookup must fail at first. The flag is captured by
    // reference, so changing it below affects the same log.
    PerfLog log(clock_, timers_, [&] {
        if (!folderAvailable) {
            throw std::runtime_error("no data folder");
        }
        return logPath();
    });
    log.startPerfLog(context(QStringLiteral("lost")));
    reportFrameTiming(frameOf(40'000, 0));
    // The timed flush and the stop both run into the throwing path lookup, and neither lets the
    // exception out.
    timers_.advance(5000ms);
    log.stopPerfLog();
    EXPECT_FALSE(QFileInfo::exists(logPath()));
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());

    folderAvailable = true;
    clock_.advanceMicros(1'000'000);
    log.startPerfLog(context(QStringLiteral("kept")));
    const QString session = now();
    reportFrameTiming(frameOf(41'000, 0));
    log.stopPerfLog();
    const QStringList got = lines();
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0], QStringLiteral("--- ") + session + QStringLiteral(" session"));
    EXPECT_EQ(got[1], now() + QStringLiteral(" build=41ms raster=0ms kept"));
    // The lost session's 40 ms frame was never summed up, so it is counted here with the 41 ms
    // one. Its slow line is gone for good.
    EXPECT_EQ(got[2], now() + QStringLiteral(" summary frames=2 slow=2 worst=41ms"))
        << "the counters run on across sessions";
}

TEST_F(PerfLogTest, AFailedAppendDropsOnlyThatFlushesLines) {
    ASSERT_TRUE(QDir(tmp_.path()).mkdir(QStringLiteral("perf.log")));  // appending fails
    // The failed flush takes the session line, the slow line and the summary with it, and it still
    // resets the counters. The second flush therefore has no session line and reports frames=1.
    log_.startPerfLog(context(QStringLiteral("a")));
    reportFrameTiming(frameOf(40'000, 0));
    timers_.advance(5000ms);

    ASSERT_TRUE(QDir(logPath()).removeRecursively());
    reportFrameTiming(frameOf(45'000, 0));
    log_.stopPerfLog();
    EXPECT_EQ(lines(),
              QStringList({now() + QStringLiteral(" build=45ms raster=0ms a"),
                           now() + QStringLiteral(" summary frames=1 slow=1 worst=45ms")}));
}

TEST_F(PerfLogTest, EachPaintedBoardFrameReportsOrderedPhases) {
    test::EditorOnManualTime editor;
    PenSettings pen;
    BoardCanvas canvas(editor.sharedController_, pen);
    canvas.resize(200, 100);
    canvas.setBoardPainter([](QPainter& p, QSizeF) { p.fillRect(0, 0, 10, 10, Qt::red); });

    std::vector<FrameTiming> seen;
    const int id = addFrameTimingsCallback([&](const std::vector<FrameTiming>& batch) {
        seen.insert(seen.end(), batch.begin(), batch.end());
    });
    log_.startPerfLog(nullptr);
    canvas.grab();
    canvas.grab();
    log_.stopPerfLog();
    // Removed before the third grab, which therefore reaches neither this callback nor the stopped
    // log.
    removeFrameTimingsCallback(id);
    canvas.grab();

    ASSERT_EQ(seen.size(), 2u);
    for (const FrameTiming& t : seen) {
        EXPECT_LE(t.buildStartUs, t.buildFinishUs);
        EXPECT_LE(t.buildFinishUs, t.rasterStartUs);
        EXPECT_LE(t.rasterStartUs, t.rasterFinishUs);
    }
    const QStringList got = lines();
    // Two lines mean the session and the summary, so neither grab may reach 33 ms in a phase. The
    // durations are real here, so only the frame count is compared.
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[1].contains(u" summary frames=2 ")) << got[1].toStdString();
}

}  // namespace
}  // namespace velnor
