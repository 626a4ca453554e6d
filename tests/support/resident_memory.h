#pragma once

#include <QByteArray>
#include <QFile>

namespace velnor::test {

// The process's peak resident memory in KiB since the start or the last resetResidentPeak
// (Linux; 0 elsewhere).
inline qint64 peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

// Starts the peak over from what is resident now, so an earlier test's peak cannot hide a
// later one's.
inline void resetResidentPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

}  // namespace velnor::test
