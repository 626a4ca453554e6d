#pragma once

#include "base/timer.h"

#include <QByteArray>
#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velnor {

// Ends a running child early, the way its time limit does. Shared between whoever may stop
// the child and the runner. UI thread.
class ChildStop {
public:
    void request();
    bool requested() const { return requested_; }
    // The runner's: `fn` runs on the request, or at once when it came first; empty clears it.
    void onRequest(std::function<void()> fn);

private:
    bool requested_ = false;
    std::function<void()> onRequest_;
};

// One program to start with its own argument list: never through a shell, so no text in
// an argument is ever parsed as a command.
struct ChildCommand {
    QString program;
    QStringList arguments;
    // Nothing: the child inherits ours.
    std::optional<QProcessEnvironment> environment;
    // On Unix the child leads a process group of its own, and the time limit ends the whole
    // group, with whatever the child started.
    bool ownProcessGroup = false;
    // Ends the child (its group, with ownProcessGroup) when requested; none: only the limit.
    std::shared_ptr<ChildStop> stop;
};

struct ChildOutcome {
    bool started = false;
    bool timedOut = false;
    // Ended by its stop's request.
    bool stopped = false;
    // Set only when the child exited by itself.
    std::optional<int> exitCode;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Starts, waits at most `limit` on `timers`, and ends the child when the limit passes.
using ChildRunner =
    std::function<QCoro::Task<ChildOutcome>(ChildCommand command, std::chrono::milliseconds limit)>;

// A program name looked up on PATH, or a path to an executable file; nothing when neither.
std::optional<QString> findProgram(const QString& program);

// The runner over QProcess.
ChildRunner processRunner(TimerSource& timers);

}  // namespace velnor
