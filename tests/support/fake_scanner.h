#pragma once

#include "platform/file_scanner.h"
#include "support/test_env.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>

namespace velnor::test {

// A scanner that gives `verdict`, remembering each path and the bytes it saw there, and
// running `during` while it "scans".
class FakeScanner final : public FileScanner {
public:
    QCoro::Task<ScanVerdict> scan(QString path) override {
        scanned << path;
        seen << readFile(path);
        if (during) {
            during();
        }
        co_return verdict;
    }
    ScanVerdict verdict = ScanVerdict::Allowed;
    QStringList scanned;
    QList<QByteArray> seen;
    std::function<void()> during;
};

}  // namespace velnor::test
