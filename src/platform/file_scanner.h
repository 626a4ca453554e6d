#pragma once

#include "platform/child_process.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velnor {

enum class ScanVerdict { Allowed, Blocked };

// The machine's antivirus, asked about one file before anything reads it. Only a clear
// detection blocks: a missing, failing or hanging scanner lets the file through. Callers
// pass a path they own (a private copy), never a name from outside.
class FileScanner {
public:
    virtual ~FileScanner() = default;
    virtual QCoro::Task<ScanVerdict> scan(QString path) = 0;
};

inline constexpr std::chrono::milliseconds kScanTimeLimit{120'000};

// Windows Defender's command-line scanner, looked up once per scanner object (one per run).
class DefenderScanner final : public FileScanner {
public:
    // `environment` gives "ProgramData" and "ProgramFiles".
    DefenderScanner(QProcessEnvironment environment, ChildRunner runner,
                    std::chrono::milliseconds limit = kScanTimeLimit);

    QCoro::Task<ScanVerdict> scan(QString path) override;

    // The first lookup's answer, also when it found none.
    std::optional<QString> findDefenderScanner();

private:
    QProcessEnvironment environment_;
    ChildRunner runner_;
    std::chrono::milliseconds limit_;
    std::optional<std::optional<QString>> found_;
};

// Exit code 2 of Defender: blocked unless the text reports a failure and no found threat.
ScanVerdict defenderVerdict(int exitCode, const QByteArray& standardOutput,
                            const QByteArray& standardError);

// Debian's ClamAV: the clamd daemon through clamdscan while it answers, else clamscan.
// Exit code 1 (found) blocks; everything else, including a missing database, allows.
class ClamAvScanner final : public FileScanner {
public:
    struct Settings {
        QString clamscan = QStringLiteral("clamscan");
        QString clamdscan = QStringLiteral("clamdscan");
        // Empty: ClamAV's own defaults.
        QString databaseFolder;
        QString clamdConfig;
    };

    ClamAvScanner(Settings settings, ChildRunner runner,
                  std::chrono::milliseconds limit = kScanTimeLimit);

    QCoro::Task<ScanVerdict> scan(QString path) override;

private:
    Settings settings_;
    ChildRunner runner_;
    std::chrono::milliseconds limit_;
};

// This system's scanner: Defender on Windows, ClamAV elsewhere, with the default settings.
// `timers` must outlive it.
std::unique_ptr<FileScanner> systemFileScanner(TimerSource& timers);

}  // namespace velnor
