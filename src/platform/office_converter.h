#pragma once

#include "base/life_token.h"
#include "platform/child_process.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace velnor {

inline constexpr std::chrono::milliseconds kOfficeTimeLimit{180'000};

// A new "velnor_office_" folder directly under the system's temporary folder, or nothing.
std::optional<QString> createOfficeTempDir();

// Deletes the converted file, then its folder with everything in it when that folder is one
// of ours. Failures are ignored.
void cleanupOfficeTemp(const QString& pdfPath);

// "doc", "docx", "ppt", "pptx", "xls" or "xlsx".
bool isOfficeExtension(const QString& extension);

// One conversion's paths.
struct OfficeJob {
    QString source;
    QString extension;  // lower case
    QString folder;
    QString output;  // folder + "/converted.pdf"
};

// The program that does the conversion, which a failure message names.
enum class OfficeSuite { microsoftOffice, libreOffice };

// Turns a Word, PowerPoint or Excel file into a PDF file in a temporary folder of its own,
// without running the document's macros. Only the exit code and the output file count.
class OfficeConverter {
public:
    virtual ~OfficeConverter() { life_.end(); }

    // The converted PDF's path, or nothing (and no folder left behind). A request on `stop`
    // ends the conversion early with nothing, when canStop().
    QCoro::Task<std::optional<QString>> convertOfficeToPdf(QString source,
                                                           std::shared_ptr<ChildStop> stop = {});

    // Office through its own automation unless a converter says otherwise.
    virtual OfficeSuite suite() const { return OfficeSuite::microsoftOffice; }
    // Whether ending the child ends the conversion with it.
    virtual bool canStop() const { return false; }

protected:
    OfficeConverter(ChildRunner runner, std::chrono::milliseconds limit)
        : runner_(std::move(runner)), limit_(limit) {}

    // The child to run, or nothing when the converter cannot run here.
    virtual std::optional<ChildCommand> commandFor(const OfficeJob& job) = 0;
    // After a clean exit: puts the result at job.output.
    virtual void collectOutput(const OfficeJob&) {}

private:
    ChildRunner runner_;
    std::chrono::milliseconds limit_;
    // A conversion whose converter went while its child ran ends with nothing.
    LifeToken life_;
};

// Office through COM in Windows PowerShell, started by its full path under SystemRoot. The
// paths reach the script only through VELNOR_IN, VELNOR_OUT and VELNOR_EXT.
class PowerShellOfficeConverter final : public OfficeConverter {
public:
    // `environment` is inherited by the child and gives "SystemRoot".
    PowerShellOfficeConverter(QProcessEnvironment environment, ChildRunner runner,
                              std::chrono::milliseconds limit = kOfficeTimeLimit);

    static QString script();
    OfficeSuite suite() const override { return OfficeSuite::microsoftOffice; }

protected:
    std::optional<ChildCommand> commandFor(const OfficeJob& job) override;

private:
    QProcessEnvironment environment_;
};

// LibreOffice headless with a private profile, whose macro settings are written before each
// run so nothing of the user's can lower them.
class LibreOfficeConverter final : public OfficeConverter {
public:
    LibreOfficeConverter(QString soffice, ChildRunner runner,
                         std::chrono::milliseconds limit = kOfficeTimeLimit);

    static QByteArray macroSettings();
    OfficeSuite suite() const override { return OfficeSuite::libreOffice; }
    // The whole process group goes, soffice.bin with it.
    bool canStop() const override { return true; }

protected:
    std::optional<ChildCommand> commandFor(const OfficeJob& job) override;
    void collectOutput(const OfficeJob& job) override;

private:
    QString soffice_;
};

// This system's converter: Office through PowerShell on Windows, LibreOffice elsewhere.
// `timers` must outlive it.
std::unique_ptr<OfficeConverter> systemOfficeConverter(TimerSource& timers);

}  // namespace velnor
