#include "platform/file_scanner.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace velnor {
namespace {

// Absolute, so a file name can never read as an option.
QString argumentPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

DefenderScanner::DefenderScanner(QProcessEnvironment environment, ChildRunner runner,
                                 std::chrono::milliseconds limit)
    : environment_(std::move(environment)), runner_(std::move(runner)), limit_(limit) {}

std::optional<QString> DefenderScanner::findDefenderScanner() {
    if (found_) {
        return *found_;
    }
    QStringList candidates;
    const QString programData = environment_.value(QStringLiteral("ProgramData"));
    if (!programData.isEmpty()) {
        const QDir platform(
            QDir(programData).filePath(QStringLiteral("Microsoft/Windows Defender/Platform")));
        if (platform.exists()) {
            QStringList versions;
            for (const QFileInfo& entry : platform.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot |
                                                                 QDir::Hidden | QDir::System)) {
                versions.push_back(entry.filePath());
            }
            std::sort(versions.begin(), versions.end(), std::greater<>());
            for (const QString& version : versions) {
                candidates.push_back(QDir(version).filePath(QStringLiteral("MpCmdRun.exe")));
            }
        }
    }
    const QString programFiles = environment_.value(QStringLiteral("ProgramFiles"));
    if (!programFiles.isEmpty()) {
        candidates.push_back(
            QDir(programFiles).filePath(QStringLiteral("Windows Defender/MpCmdRun.exe")));
    }
    found_.emplace();
    for (const QString& candidate : candidates) {
        if (QFileInfo(candidate).isFile()) {
            *found_ = candidate;
            break;
        }
    }
    return *found_;
}

ScanVerdict defenderVerdict(int exitCode, const QByteArray& standardOutput,
                            const QByteArray& standardError) {
    if (exitCode != 2) {
        return ScanVerdict::Allowed;
    }
    static const QRegularExpression detection(QStringLiteral(R"(found\s+[1-9]\d*\s+threat)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression failure(QStringLiteral("0x8[0-9a-f]{7}|error"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString text =
        QString::fromLocal8Bit(standardOutput) + u'\n' + QString::fromLocal8Bit(standardError);
    const bool failed = failure.match(text).hasMatch();
    const bool detected = detection.match(text).hasMatch();
    return failed && !detected ? ScanVerdict::Allowed : ScanVerdict::Blocked;
}

QCoro::Task<ScanVerdict> DefenderScanner::scan(QString path) {
    const std::optional<QString> scanner = findDefenderScanner();
    if (!scanner) {
        co_return ScanVerdict::Allowed;
    }
    ChildCommand command;
    command.program = *scanner;
    command.arguments = QStringList{QStringLiteral("-Scan"),
                                    QStringLiteral("-ScanType"),
                                    QStringLiteral("3"),
                                    QStringLiteral("-File"),
                                    QDir::toNativeSeparators(path),
                                    QStringLiteral("-DisableRemediation")};
    const ChildOutcome outcome = co_await runner_(std::move(command), limit_);
    if (!outcome.started || outcome.timedOut || !outcome.exitCode) {
        co_return ScanVerdict::Allowed;
    }
    co_return defenderVerdict(*outcome.exitCode, outcome.standardOutput, outcome.standardError);
}

ClamAvScanner::ClamAvScanner(Settings settings, ChildRunner runner, std::chrono::milliseconds limit)
    : settings_(std::move(settings)), runner_(std::move(runner)), limit_(limit) {}

namespace {

QCoro::Task<bool> daemonAnswers(const ClamAvScanner::Settings& settings, const ChildRunner& runner,
                                std::chrono::milliseconds limit, const QString& clamdscan) {
    ChildCommand ping;
    ping.program = clamdscan;
    if (!settings.clamdConfig.isEmpty()) {
        ping.arguments.push_back(QStringLiteral("--config-file=") + settings.clamdConfig);
    }
    ping.arguments.append({QStringLiteral("--ping"), QStringLiteral("1")});
    const ChildOutcome outcome = co_await runner(std::move(ping), limit);
    co_return outcome.exitCode == 0;
}

}  // namespace

QCoro::Task<ScanVerdict> ClamAvScanner::scan(QString path) {
    // Copies: the scan goes on from the daemon's answer, when the scanner may be gone.
    const Settings settings = settings_;
    const ChildRunner runner = runner_;
    const std::chrono::milliseconds limit = limit_;
    ChildCommand command;
    const std::optional<QString> clamdscan = findProgram(settings.clamdscan);
    if (clamdscan && co_await daemonAnswers(settings, runner, limit, *clamdscan)) {
        // The daemon keeps its signatures loaded; it reads the file we hand it.
        command.program = *clamdscan;
        if (!settings.clamdConfig.isEmpty()) {
            command.arguments.push_back(QStringLiteral("--config-file=") + settings.clamdConfig);
        }
        command.arguments.append({QStringLiteral("--fdpass"), QStringLiteral("--no-summary")});
    } else {
        const std::optional<QString> clamscan = findProgram(settings.clamscan);
        if (!clamscan) {
            co_return ScanVerdict::Allowed;
        }
        command.program = *clamscan;
        command.arguments.push_back(QStringLiteral("--no-summary"));
        if (!settings.databaseFolder.isEmpty()) {
            command.arguments.push_back(QStringLiteral("--database=") + settings.databaseFolder);
        }
    }
    command.arguments.push_back(argumentPath(path));
    const ChildOutcome outcome = co_await runner(std::move(command), limit);
    co_return outcome.exitCode == 1 ? ScanVerdict::Blocked : ScanVerdict::Allowed;
}

std::unique_ptr<FileScanner> systemFileScanner(TimerSource& timers) {
#ifdef Q_OS_WIN
    return std::make_unique<DefenderScanner>(QProcessEnvironment::systemEnvironment(),
                                             processRunner(timers));
#else
    return std::make_unique<ClamAvScanner>(ClamAvScanner::Settings{}, processRunner(timers));
#endif
}

}  // namespace velnor
