#pragma once

#include "platform/child_process.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace velnor::test {

// A shell script standing in for an outside program.
inline void writeFakeProgram(const QString& path, const QByteArray& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Lines for a fake program that says it started ("$0.started") and then waits until the test
// lets it go on (letGo), so the test can act while the child runs.
inline const QByteArray kHeldUntilLetGo =
    "echo started > \"$0.started\"\nwhile [ ! -e \"$0.go\" ]; do sleep 0.02; done\n";

inline void letGo(const QString& program) {
    writeFile(program + ".go", "go");
}

// Runs the event loop until `done()` holds, looking every few milliseconds: what another
// process does to files raises no event here.
template <typename Done>
void waitUntil(Done done) {
    QTimer ticker;
    ticker.start(5);
    runUntil(done);
}

// Until another process has written something into the file.
inline void waitForFile(const QString& path) {
    waitUntil([&] { return QFileInfo(path).size() > 0; });
}

// Gone, or only a zombie waiting for its parent.
inline bool processGone(qint64 pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) {
        return true;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";
}

// Counts the children a runner starts.
struct CountingRunner {
    ChildRunner inner;
    std::shared_ptr<int> starts = std::make_shared<int>(0);

    ChildRunner runner() const {
        return [inner = inner, starts = starts](ChildCommand command,
                                                std::chrono::milliseconds limit) {
            ++*starts;
            return inner(std::move(command), limit);
        };
    }
};

}  // namespace velnor::test
