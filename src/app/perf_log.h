#pragma once

#include "base/clock.h"
#include "base/frame_timings.h"
#include "base/timer.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace velnor {

// Records how long board frames take and writes slow frames and a running summary to
// "perf.log" in the data folder, for diagnosing slow boards. Nothing is shown to the user
// and nothing here ever throws. UI thread only.
//
// The frame callback only fills an in-memory buffer; the file is touched by
// flushPerfLog(), every 5 s while a session runs and once at its stop.
class PerfLog {
public:
    // Describes the open board in one line; may give nothing or throw (the line is then
    // left without context).
    using ContextProvider = std::function<std::optional<QString>()>;
    // The log file's path; may throw when the data folder is unavailable.
    using PathSource = std::function<QString()>;

    static constexpr int slowFrameMs = 33;
    static constexpr std::int64_t slowLineIntervalMs = 250;
    static constexpr std::chrono::milliseconds flushInterval{5000};
    static constexpr qint64 sizeLimitBytes = 300000;

    // `clock` and `timers` must outlive the log.
    PerfLog(const Clock& clock, TimerSource& timers, PathSource logPath);
    ~PerfLog();
    PerfLog(const PerfLog&) = delete;
    PerfLog& operator=(const PerfLog&) = delete;

    // Begins a board session: the newest provider always wins; an already running session
    // keeps going without a new session line. Deletes a file past the size limit first.
    void startPerfLog(ContextProvider provider);
    // Ends the session and writes what is buffered. Does nothing when none runs.
    void stopPerfLog();
    // The frame-timings callback: counts each frame and buffers a line for a slow one
    // (at most one line per 250 ms).
    void recordFrameTimings(const std::vector<FrameTiming>& timings);
    // Buffers a summary when frames were counted and appends the buffer to the file.
    void flushPerfLog();

    bool isStarted() const { return started_; }

private:
    QString contextText() const;

    const Clock& clock_;
    PathSource logPath_;
    Timer flushTimer_;
    bool started_ = false;
    ContextProvider contextProvider_;
    std::optional<QString> logFile_;
    QString buffer_;
    int callbackId_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t slowFrames_ = 0;
    std::int64_t worstMs_ = 0;
    std::int64_t lastSlowLineMs_ = 0;
};

// "perf.log" in the product's data folder.
QString defaultPerfLogPath();

// The program's log, on the system clock and the event-loop timers.
PerfLog& perfLog();

}  // namespace velnor
