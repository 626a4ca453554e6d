#pragma once

#include "library/program_life.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace velnor {

class AssetStore;
class BoardStore;
class Clock;

// A board the backup leaves out: its package would be too large.
struct LeftOutBoard {
    QString id;
    QString title;
};

struct BackupArchive {
    // The ZIP bytes; nothing when no board could be packaged.
    std::optional<QByteArray> bytes;
    int boardCount = 0;           // every board listed
    QList<LeftOutBoard> leftOut;  // in the listing order
    bool complete() const { return leftOut.isEmpty(); }
};

// Every board of the store, in its listing order, as one ZIP archive of board packages, or
// nothing when the store holds no board. A board too large to package is left out and named
// in the result; the others are all written, a board a newer version wrote as its file's
// text. Names a board's entry "Title.velnor", the title as sanitizeFileName makes it, or the
// first free "Title (n).velnor" from n = 2; names are compared without regard to letter
// case, as a case-insensitive file system would extract them. The packages are made here (UI
// thread); the archive is compressed on the thread pool. Throws the other failures of
// buildBoardPackage (a board deleted since the listing is a BoardMissingError) and "the file
// is too large" when the archive would break the ZIP format's limits. Once `services` (the
// life of the stores and the clock) has ended it touches them no more and gives nothing.
QCoro::Task<std::optional<BackupArchive>> buildBackupZip(BoardStore& boards, AssetStore& assets,
                                                         const Clock& clock,
                                                         LifeWatch services = programLife());

// Replaces the file at `path` with the archive atomically: a file already there (an older
// backup the save dialog pointed at) ends with exactly these bytes, and a failed write leaves
// it as it was. Throws a UserFacingError ("could not save the file") on failure.
void writeBackupFile(const QString& path, const QByteArray& archive);

}  // namespace velnor
