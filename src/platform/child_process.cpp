#include "platform/child_process.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <coroutine>
#include <memory>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#include <csignal>
#endif

namespace velnor {
namespace {

struct Watch {
    std::coroutine_handle<> waiter;
    bool finished = false;
    bool failedToStart = false;
    bool timedOut = false;
    bool stopRequested = false;

    bool settled() const { return finished || failedToStart; }
    void wake() {
        if (std::coroutine_handle<> h = std::exchange(waiter, {})) {
            h.resume();
        }
    }
};

struct NextEvent {
    std::shared_ptr<Watch> watch;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) noexcept { watch->waiter = h; }
    void await_resume() const noexcept {}
};

// The process is freed from the event loop: the coroutine that owns it resumes, and may end,
// inside the process's own signal.
struct LaterDelete {
    void operator()(QProcess* process) const { process->deleteLater(); }
};

void endChild(QProcess& process, bool wholeGroup) {
#ifdef Q_OS_UNIX
    const qint64 pid = process.processId();
    if (wholeGroup && pid > 0) {
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
        return;
    }
#else
    Q_UNUSED(wholeGroup);
#endif
    process.kill();
}

QCoro::Task<ChildOutcome> runChild(TimerSource& timers, ChildCommand command,
                                   std::chrono::milliseconds limit) {
    std::unique_ptr<QProcess, LaterDelete> process(new QProcess);
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    if (command.environment) {
        process->setProcessEnvironment(*command.environment);
    }
    process->setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    if (command.ownProcessGroup) {
        process->setChildProcessModifier([] { ::setsid(); });
    }
#endif
    auto watch = std::make_shared<Watch>();
    QObject::connect(process.get(), &QProcess::finished, [watch](int, QProcess::ExitStatus) {
        watch->finished = true;
        watch->wake();
    });
    QObject::connect(process.get(), &QProcess::errorOccurred, [watch](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) {
            watch->failedToStart = true;
            watch->wake();
        }
    });
    process->start();
    TimerHandle timer = timers.schedule(limit, [weak = std::weak_ptr<Watch>(watch)] {
        if (const std::shared_ptr<Watch> w = weak.lock()) {
            w->timedOut = true;
            w->wake();
        }
    });
    if (command.stop) {
        command.stop->onRequest([weak = std::weak_ptr<Watch>(watch)] {
            if (const std::shared_ptr<Watch> w = weak.lock()) {
                w->stopRequested = true;
                w->wake();
            }
        });
    }
    bool ended = false;
    while (!watch->settled()) {
        if ((watch->timedOut || watch->stopRequested) && !ended) {
            ended = true;
            endChild(*process, command.ownProcessGroup);
            continue;
        }
        // Named: g++ 12 mishandles a temporary built in the co_await expression.
        NextEvent next{watch};
        co_await next;
    }
    timer.cancel();
    if (command.stop) {
        command.stop->onRequest({});
    }

    ChildOutcome outcome;
    outcome.started = !watch->failedToStart;
    // A stop that came after the limit changes nothing: the limit had ended it.
    outcome.timedOut = ended && watch->timedOut;
    outcome.stopped = ended && !watch->timedOut;
    if (watch->finished && !ended && process->exitStatus() == QProcess::NormalExit) {
        outcome.exitCode = process->exitCode();
    }
    outcome.standardOutput = process->readAllStandardOutput();
    outcome.standardError = process->readAllStandardError();
    co_return outcome;
}

}  // namespace

void ChildStop::request() {
    if (requested_) {
        return;
    }
    requested_ = true;
    if (std::function<void()> fn = std::exchange(onRequest_, {})) {
        fn();
    }
}

void ChildStop::onRequest(std::function<void()> fn) {
    onRequest_ = std::move(fn);
    if (requested_ && onRequest_) {
        std::exchange(onRequest_, {})();
    }
}

std::optional<QString> findProgram(const QString& program) {
    if (program.contains(u'/')) {
        const QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? std::optional(info.absoluteFilePath())
                                                    : std::nullopt;
    }
    const QString found = QStandardPaths::findExecutable(program);
    return found.isEmpty() ? std::nullopt : std::optional(found);
}

ChildRunner processRunner(TimerSource& timers) {
    return [&timers](ChildCommand command, std::chrono::milliseconds limit) {
        return runChild(timers, std::move(command), limit);
    };
}

}  // namespace velnor
