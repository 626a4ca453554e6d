#include "platform/office_converter.h"

#include "base/file_extension.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <utility>

namespace velnor {
namespace {

const QString kFolderPrefix = QStringLiteral("velnor_office_");
const QString kOutputName = QStringLiteral("converted.pdf");

}  // namespace

std::optional<QString> createOfficeTempDir() {
    QTemporaryDir folder(QDir(QDir::tempPath()).filePath(kFolderPrefix + QStringLiteral("XXXXXX")));
    if (!folder.isValid()) {
        return std::nullopt;
    }
    folder.setAutoRemove(false);
    return folder.path();
}

void cleanupOfficeTemp(const QString& pdfPath) {
    const QFileInfo file(pdfPath);
    if (file.exists()) {
        QFile::remove(pdfPath);
    }
    const QString folder = file.absolutePath();
    if (folder.contains(kFolderPrefix) && QFileInfo(folder).isDir()) {
        QDir(folder).removeRecursively();
    }
}

bool isOfficeExtension(const QString& extension) {
    static const QStringList known{QStringLiteral("doc"), QStringLiteral("docx"),
                                   QStringLiteral("ppt"), QStringLiteral("pptx"),
                                   QStringLiteral("xls"), QStringLiteral("xlsx")};
    return known.contains(extension);
}

QCoro::Task<std::optional<QString>> OfficeConverter::convertOfficeToPdf(
    QString source, std::shared_ptr<ChildStop> stop) {
    OfficeJob job;
    job.source = QFileInfo(source).absoluteFilePath();
    job.extension = fileExtension(source);
    if (!isOfficeExtension(job.extension)) {
        co_return std::nullopt;
    }
    const std::optional<QString> folder = createOfficeTempDir();
    if (!folder) {
        co_return std::nullopt;
    }
    job.folder = *folder;
    job.output = QDir(job.folder).filePath(kOutputName);
    if (std::optional<ChildCommand> command = commandFor(job)) {
        // Killing PowerShell would leave Office running with the document open.
        if (canStop()) {
            command->stop = stop;
        }
        const LifeWatch alive = life_.watch();
        const ChildOutcome outcome = co_await runner_(std::move(*command), limit_);
        if (alive && outcome.started && !outcome.timedOut && outcome.exitCode == 0) {
            collectOutput(job);
            const QFileInfo output(job.output);
            if (output.isFile() && output.size() > 0) {
                co_return job.output;
            }
        }
    }
    cleanupOfficeTemp(job.output);
    co_return std::nullopt;
}

PowerShellOfficeConverter::PowerShellOfficeConverter(QProcessEnvironment environment,
                                                     ChildRunner runner,
                                                     std::chrono::milliseconds limit)
    : OfficeConverter(std::move(runner), limit), environment_(std::move(environment)) {}

// Single-quoted strings only: Windows' argument quoting cannot change a script without
// double quotes. Macros are forced off before each Open, since Office started by automation
// enables them all.
QString PowerShellOfficeConverter::script() {
    return QStringLiteral(
        "$ErrorActionPreference = 'Stop'\n"
        "$in = $env:VELNOR_IN\n"
        "$out = $env:VELNOR_OUT\n"
        "$ext = $env:VELNOR_EXT\n"
        "if ($ext -eq 'doc' -or $ext -eq 'docx') {\n"
        "  $app = New-Object -ComObject 'Word.Application'\n"
        "  try {\n"
        "    $app.Visible = $false\n"
        "    $app.DisplayAlerts = 0\n"
        "    $app.AutomationSecurity = 3\n"
        "    $doc = $app.Documents.Open($in, $false, $true)\n"
        "    $doc.ExportAsFixedFormat($out, 17)\n"
        "    $doc.Close(0)\n"
        "  } finally {\n"
        "    $app.Quit(0)\n"
        "  }\n"
        "} elseif ($ext -eq 'ppt' -or $ext -eq 'pptx') {\n"
        "  $app = New-Object -ComObject 'PowerPoint.Application'\n"
        "  try {\n"
        "    $app.AutomationSecurity = 3\n"
        "    $deck = $app.Presentations.Open($in, $true, $true, $false)\n"
        "    $deck.SaveAs($out, 32)\n"
        "    $deck.Close()\n"
        "  } finally {\n"
        "    $app.Quit()\n"
        "  }\n"
        "} else {\n"
        "  $app = New-Object -ComObject 'Excel.Application'\n"
        "  try {\n"
        "    $app.Visible = $false\n"
        "    $app.DisplayAlerts = $false\n"
        "    $app.AutomationSecurity = 3\n"
        "    $book = $app.Workbooks.Open($in, 0, $true)\n"
        "    $book.ExportAsFixedFormat(0, $out)\n"
        "    $book.Close($false)\n"
        "  } finally {\n"
        "    $app.Quit()\n"
        "  }\n"
        "}\n");
}

std::optional<ChildCommand> PowerShellOfficeConverter::commandFor(const OfficeJob& job) {
    // By its full path: a bare name is looked up in the application's and the current folder
    // before the system's.
    const QString systemRoot = environment_.value(QStringLiteral("SystemRoot"));
    if (systemRoot.isEmpty()) {
        return std::nullopt;
    }
    ChildCommand command;
    command.program = QDir::toNativeSeparators(
        QDir(systemRoot)
            .filePath(QStringLiteral("System32/WindowsPowerShell/v1.0/powershell.exe")));
    command.arguments =
        QStringList{QStringLiteral("-NoProfile"),       QStringLiteral("-NonInteractive"),
                    QStringLiteral("-ExecutionPolicy"), QStringLiteral("Bypass"),
                    QStringLiteral("-Command"),         script()};
    QProcessEnvironment environment = environment_;
    environment.insert(QStringLiteral("VELNOR_IN"), QDir::toNativeSeparators(job.source));
    environment.insert(QStringLiteral("VELNOR_OUT"), QDir::toNativeSeparators(job.output));
    environment.insert(QStringLiteral("VELNOR_EXT"), job.extension);
    command.environment = std::move(environment);
    return command;
}

LibreOfficeConverter::LibreOfficeConverter(QString soffice, ChildRunner runner,
                                           std::chrono::milliseconds limit)
    : OfficeConverter(std::move(runner), limit), soffice_(std::move(soffice)) {}

QByteArray LibreOfficeConverter::macroSettings() {
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
        "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
        "<prop oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>3</value></prop></item>\n"
        "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\">"
        "<prop oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value></prop>"
        "</item>\n"
        "</oor:items>\n");
}

std::optional<ChildCommand> LibreOfficeConverter::commandFor(const OfficeJob& job) {
    const std::optional<QString> soffice = findProgram(soffice_);
    if (!soffice) {
        return std::nullopt;
    }
    // A private profile: the user's settings cannot re-enable macros, and a LibreOffice the
    // user has open does not take the job over.
    const QString profile = QDir(job.folder).filePath(QStringLiteral("profile"));
    const QString userFolder = QDir(profile).filePath(QStringLiteral("user"));
    if (!QDir().mkpath(userFolder)) {
        return std::nullopt;
    }
    QFile settings(QDir(userFolder).filePath(QStringLiteral("registrymodifications.xcu")));
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        settings.write(macroSettings()) != macroSettings().size() || !settings.flush()) {
        return std::nullopt;
    }
    settings.close();

    ChildCommand command;
    command.program = *soffice;
    command.arguments = QStringList{QStringLiteral("--headless"),
                                    QStringLiteral("--norestore"),
                                    QStringLiteral("--nolockcheck"),
                                    QStringLiteral("-env:UserInstallation=") +
                                        QUrl::fromLocalFile(profile).toString(QUrl::FullyEncoded),
                                    QStringLiteral("--convert-to"),
                                    QStringLiteral("pdf"),
                                    QStringLiteral("--outdir"),
                                    job.folder,
                                    job.source};
    // soffice.bin outlives the soffice it starts: the time limit ends the whole group.
    command.ownProcessGroup = true;
    return command;
}

void LibreOfficeConverter::collectOutput(const OfficeJob& job) {
    const QString produced =
        QDir(job.folder)
            .filePath(QFileInfo(job.source).completeBaseName() + QStringLiteral(".pdf"));
    if (produced != job.output && QFileInfo(produced).isFile()) {
        QFile::remove(job.output);
        QFile::rename(produced, job.output);
    }
}

std::unique_ptr<OfficeConverter> systemOfficeConverter(TimerSource& timers) {
#ifdef Q_OS_WIN
    return std::make_unique<PowerShellOfficeConverter>(QProcessEnvironment::systemEnvironment(),
                                                       processRunner(timers));
#else
    return std::make_unique<LibreOfficeConverter>(QStringLiteral("soffice"), processRunner(timers));
#endif
}

}  // namespace velnor
