#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace velnor {

class FileScanner;

// A picked file as an import sees it: copied into a folder of the program's own before the
// antivirus scan, so what is scanned is what is read, whatever happens to the original
// meanwhile. The copy goes with the last owner.
struct PrivateFileCopy {
    enum class Outcome {
        ready,
        tooLarge,    // longer than allowed; nothing was copied or read
        unreadable,  // missing, not a file, or the copy failed
        blocked,     // the scanner found a threat in the copy
    };
    Outcome outcome = Outcome::unreadable;
    // Set when ready: the copy's path, in `folder`.
    QString path;
    std::shared_ptr<QTemporaryDir> folder;

    // The copy's bytes; throws FileError.
    QByteArray readAll() const;
};

// Refuses a file longer than `maxBytes` by its length, before anything is copied; copies it
// on a worker (stopping should it grow past `maxBytes` meanwhile); scans the copy with
// `scanner`. The scanner must outlive the call. UI thread.
QCoro::Task<PrivateFileCopy> scanPrivateCopy(FileScanner& scanner, QString path, qint64 maxBytes);

}  // namespace velnor
