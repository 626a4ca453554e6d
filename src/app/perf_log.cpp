/*
 * Turns batches of frame timings into text lines and appends them to a log file at intervals.
 * Starting a session picks the file and registers a frame callback and a periodic timer. The
 * callback updates counters and a text buffer; the timer's flush turns the counters into a summary
 * line and empties the buffer into the file. When no file could be chosen, frames are still
 * counted, but nothing is buffered or written.
 */
#include "app/perf_log.h"

#include "base/file_io.h"
#include "base/iso_time.h"
#include "store/app_data_dir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace velnor {

namespace {

// Rounds down for negative values too, where C++ division rounds toward zero: for -1500 / 1000, q
// is -1 with remainder -500, the signs differ, and the result is -2. b must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

PerfLog::PerfLog(const Clock& clock, TimerSource& timers, PathSource logPath)
    : clock_(clock), logPath_(std::move(logPath)), flushTimer_(timers) {}

// The callback captures this, so it must not stay registered after destruction. Lines still
// buffered are dropped; call stopPerfLog() first to keep them.
PerfLog::~PerfLog() {
    if (callbackId_ != 0) {
        removeFrameTimingsCallback(callbackId_);
    }
}

void PerfLog::startPerfLog(ContextProvider provider) {
    contextProvider_ = std::move(provider);
    if (started_) {
        return;
    }
    started_ = true;

    logFile_.reset();
    try {
        const QString path = logPath_ ? logPath_() : QString();
        if (!path.isEmpty()) {
            const QFileInfo info(path);
            const bool tooLong = info.exists() && info.size() > sizeLimitBytes;
            // An oversized file that cannot be removed leaves logFile_ empty, so it grows no
            // further. A file of exactly 300000 bytes is still appended to.
            if (!tooLong || QFile::remove(path)) {
                logFile_ = path;
                buffer_ += QStringLiteral("--- ") + formatIsoLocal(clock_.nowMicros()) +
                           QStringLiteral(" session\n");
            }
        }
    } catch (...) {
        // Without a data folder this session goes unlogged.
    }

    callbackId_ = addFrameTimingsCallback(
        [this](const std::vector<FrameTiming>& timings) { recordFrameTimings(timings); });
    flushTimer_.startPeriodic(flushInterval, [this] { flushPerfLog(); });
}

void PerfLog::stopPerfLog() {
    if (!started_) {
        return;
    }
    started_ = false;
    // Both sources of new work are shut off before the last flush, which then writes the final
    // summary.
    flushTimer_.cancel();
    removeFrameTimingsCallback(callbackId_);
    callbackId_ = 0;
    flushPerfLog();
}

void PerfLog::recordFrameTimings(const std::vector<FrameTiming>& timings) {
    for (const FrameTiming& t : timings) {
        ++frames_;
        // Integer division truncates toward zero, as the phase times should.
        const std::int64_t buildMs = (t.buildFinishUs - t.buildStartUs) / 1000;
        const std::int64_t rasterMs = (t.rasterFinishUs - t.rasterStartUs) / 1000;
        // The slower phase judges the frame, not the sum: build 20 ms and raster 25 ms give 25,
        // which is below the limit of 33.
        const std::int64_t m = std::max(buildMs, rasterMs);
        worstMs_ = std::max(worstMs_, m);
        if (m < slowFrameMs) {
            continue;
        }
        ++slowFrames_;
        // This is the time of handling, not of the frame, so slow frames delivered in one batch
        // mostly share a single line. After a line at 1000 ms, a slow frame handled at 1249 ms is
        // only counted; one at 1250 ms gets a line.
        const std::int64_t nowUs = clock_.nowMicros();
        const std::int64_t nowMs = floorDiv(nowUs, 1000);
        if (nowMs - lastSlowLineMs_ < slowLineIntervalMs) {
            continue;
        }
        lastSlowLineMs_ = nowMs;
        if (!logFile_) {
            continue;  // nothing of this session reaches a file; do not let the buffer grow
        }
        buffer_ += formatIsoLocal(nowUs) + QStringLiteral(" build=") + QString::number(buildMs) +
                   QStringLiteral("ms raster=") + QString::number(rasterMs) +
                   QStringLiteral("ms ") + contextText() + QLatin1Char('\n');
    }
}

QString PerfLog::contextText() const {
    if (!contextProvider_) {
        return {};
    }
    try {
        return contextProvider_().value_or(QString());
    } catch (...) {
        return {};
    }
}

void PerfLog::flushPerfLog() {
    if (!logFile_) {
        return;
    }
    if (frames_ > 0) {
        buffer_ += formatIsoLocal(clock_.nowMicros()) + QStringLiteral(" summary frames=") +
                   QString::number(frames_) + QStringLiteral(" slow=") +
                   QString::number(slowFrames_) + QStringLiteral(" worst=") +
                   QString::number(worstMs_) + QStringLiteral("ms\n");
        // Each written summary covers only the frames since the one before it.
        frames_ = 0;
        slowFrames_ = 0;
        worstMs_ = 0;
    }
    if (buffer_.isEmpty()) {
        return;
    }
    // Emptied before the write, so the buffer cannot keep growing while the file stays unwritable.
    const QString text = std::exchange(buffer_, QString());
    try {
        writeTextFile(*logFile_, text, /*flush=*/false, WriteMode::append);
    } catch (...) {
        // A failed append drops this flush's lines; the log is only a diagnostic.
    }
}

QString defaultPerfLogPath() {
    return QDir(appDataDir()).filePath(QStringLiteral("perf.log"));
}

PerfLog& perfLog() {
    // Never destroyed: its timer must not outlive the event loop's objects at exit.
    static PerfLog* log = new PerfLog(systemClock(), qtTimerSource(), &defaultPerfLogPath);
    return *log;
}

}  // namespace velnor
