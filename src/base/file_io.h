#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <stdexcept>

namespace velnor {

// A file operation that failed; what() names the path and the system's reason, which are
// for the error log: the user is told in the program's own words what failed.
class FileError : public std::runtime_error {
public:
    enum class Operation { access, read, write };
    FileError(const QString& path, const QString& reason, Operation operation = Operation::access);
    const QString& path() const { return path_; }
    Operation operation() const { return operation_; }

private:
    QString path_;
    Operation operation_;
};

enum class WriteMode { write, append };

// Replaces `path` with `bytes` so that a reader or a crash sees either the old or the new
// content, never a mix: writes `path` + ".tmp", flushes it to the disk and renames it over
// the target. Synchronous on purpose: nothing else may run between opening the ".tmp" and
// the rename, or two writers of one file could interleave. On failure the target is left
// as it was and the ".tmp" is removed.
void writeFileAtomic(const QString& path, QByteArrayView bytes);

// writeFileAtomic for a path the user chose: the temporary file gets a new name of its own
// beside the target, so a file of the user's that happens to be called `path` + ".tmp" is
// neither overwritten nor removed.
void writeChosenFileAtomic(const QString& path, QByteArrayView bytes);

// The parts of writeFileAtomic, for a writer that makes the temporary file on a worker and
// renames it on its own thread: the caller gives each writer of `path` a temporary file of
// its own, so none can interleave. writeTemporaryFile writes and flushes `tmp`;
// replaceWithTemporary renames it over `path` (each removes `tmp` and throws FileError on
// failure); syncFolderOf then makes the rename durable, best effort and never throwing, and
// may run later on a worker. Any thread.
void writeTemporaryFile(const QString& tmp, QByteArrayView bytes);
void replaceWithTemporary(const QString& tmp, const QString& path);
void syncFolderOf(const QString& path);
// Gives the file at `path`, when there is one, a second name `aside` (a hard link), so that
// replacing `path` does not wait while the file system frees the old content: that happens
// when `aside` is removed, which can be done on a worker. Best effort: where links cannot be
// made nothing happens. Any thread.
void linkAside(const QString& path, const QString& aside);

// Writes `bytes` in place (no temporary file). `write` creates or empties the file,
// `append` adds to its end; with `flush` the call returns only once the bytes are on the disk.
void writeFileBytes(const QString& path, QByteArrayView bytes, bool flush = false,
                    WriteMode mode = WriteMode::write);

// Writes `text` as UTF-8, in place, as writeFileBytes does.
void writeTextFile(const QString& path, const QString& text, bool flush = false,
                   WriteMode mode = WriteMode::write);

// Flushes a file that is already written (e.g. by a copy) to the disk.
void syncFileToDisk(const QString& path);

// The whole file decoded as strict UTF-8: a malformed byte sequence is a FileError.
QString readTextFile(const QString& path);

// The whole file as bytes.
QByteArray readFileBytes(const QString& path);

}  // namespace velnor
