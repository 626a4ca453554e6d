#include "base/file_io.h"

#include "base/encodings.h"
#include "base/fs_path.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <QTemporaryFile>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velnor {

FileError::FileError(const QString& path, const QString& reason, Operation operation)
    : std::runtime_error(QStringLiteral("%1: %2").arg(path, reason).toStdString()),
      path_(path),
      operation_(operation) {}

namespace {

#ifdef _WIN32

QString lastErrorText() {
    return QString::fromStdString(std::system_category().message(int(GetLastError())));
}

// Opens, writes and optionally flushes one file. Returns an empty text on success.
QString writeBytes(const QString& path, QByteArrayView bytes, bool flush, bool append) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file =
        CreateFileW(native.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ,
                    nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return lastErrorText();
    }
    QString error;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0 && error.isEmpty()) {
        DWORD written = 0;
        const DWORD chunk = DWORD(std::min<qsizetype>(left, 1 << 30));
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            error = lastErrorText();
        }
        data += written;
        left -= written;
    }
    if (error.isEmpty() && flush && !FlushFileBuffers(file)) {
        error = lastErrorText();
    }
    CloseHandle(file);
    return error;
}

// The rename is written through: no folder to flush afterwards.
QString moveOver(const QString& from, const QString& to) {
    const std::wstring a = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring b = QDir::toNativeSeparators(to).toStdWString();
    if (!MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return lastErrorText();
    }
    return {};
}

void syncFolder(const QString&) {}

#else

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString writeBytes(const QString& path, QByteArrayView bytes, bool flush, bool append) {
    const QByteArray native = QFile::encodeName(path);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    const int fd = ::open(native.constData(), flags, 0666);
    if (fd < 0) {
        return errnoText(errno);
    }
    QString error;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errnoText(errno);
            break;
        }
        data += n;
        left -= n;
    }
    if (error.isEmpty() && flush && ::fsync(fd) != 0) {
        error = errnoText(errno);
    }
    if (::close(fd) != 0 && error.isEmpty()) {
        error = errnoText(errno);
    }
    return error;
}

QString moveOver(const QString& from, const QString& to) {
    std::error_code ec;
    std::filesystem::rename(toFsPath(from), toFsPath(to), ec);
    return ec ? QString::fromStdString(ec.message()) : QString();
}

// Makes a rename in the folder of `path` durable. Best effort: the data is already on the disk.
void syncFolder(const QString& path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

#endif

QString replaceFile(const QString& from, const QString& to) {
    QString error = moveOver(from, to);
    if (error.isEmpty()) {
        syncFolder(to);
    }
    return error;
}

}  // namespace

namespace {

void writeThroughTemporary(const QString& tmp, const QString& path, QByteArrayView bytes) {
    QString error = writeBytes(tmp, bytes, /*flush=*/true, /*append=*/false);
    if (error.isEmpty()) {
        error = replaceFile(tmp, path);
    }
    if (!error.isEmpty()) {
        QFile::remove(tmp);
        throw FileError(path, error, FileError::Operation::write);
    }
}

}  // namespace

void writeFileAtomic(const QString& path, QByteArrayView bytes) {
    writeThroughTemporary(path + QStringLiteral(".tmp"), path, bytes);
}

namespace {

// A new empty file beside `path` with a name of its own, created exclusively, so the name is
// this writer's alone; it is then written and renamed by name.
QString createOwnTemporary(const QString& path) {
#ifdef _WIN32
    QTemporaryFile file(path + QStringLiteral(".XXXXXX.tmp"));
    file.setAutoRemove(false);
    if (!file.open()) {
        throw FileError(path, file.errorString(), FileError::Operation::write);
    }
    return file.fileName();
#else
    // Not QTemporaryFile, which makes it 0600: the file becomes the user's, with the mode
    // any new file of theirs gets (0666 less the umask, applied here by the system).
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        QString name = path + u'.';
        for (int i = 0; i < 6; ++i) {
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(62)]);
        }
        name += QStringLiteral(".tmp");
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        error = errno;
    }
    throw FileError(path, errnoText(error), FileError::Operation::write);
#endif
}

}  // namespace

void writeChosenFileAtomic(const QString& path, QByteArrayView bytes) {
    writeThroughTemporary(createOwnTemporary(path), path, bytes);
}

void writeTemporaryFile(const QString& tmp, QByteArrayView bytes) {
    const QString error = writeBytes(tmp, bytes, /*flush=*/true, /*append=*/false);
    if (!error.isEmpty()) {
        QFile::remove(tmp);
        throw FileError(tmp, error, FileError::Operation::write);
    }
}

void replaceWithTemporary(const QString& tmp, const QString& path) {
    const QString error = moveOver(tmp, path);
    if (!error.isEmpty()) {
        QFile::remove(tmp);
        throw FileError(path, error, FileError::Operation::write);
    }
}

void syncFolderOf(const QString& path) {
    syncFolder(path);
}

void linkAside(const QString& path, const QString& aside) {
    std::error_code ec;
    std::filesystem::remove(toFsPath(aside), ec);
    std::filesystem::create_hard_link(toFsPath(path), toFsPath(aside), ec);
}

void writeFileBytes(const QString& path, QByteArrayView bytes, bool flush, WriteMode mode) {
    const QString error = writeBytes(path, bytes, flush, mode == WriteMode::append);
    if (!error.isEmpty()) {
        throw FileError(path, error, FileError::Operation::write);
    }
}

void writeTextFile(const QString& path, const QString& text, bool flush, WriteMode mode) {
    writeFileBytes(path, text.toUtf8(), flush, mode);
}

void syncFileToDisk(const QString& path) {
#ifdef _WIN32
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE file = CreateFileW(native.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw FileError(path, lastErrorText(), FileError::Operation::write);
    }
    const bool ok = FlushFileBuffers(file);
    const QString error = ok ? QString() : lastErrorText();
    CloseHandle(file);
    if (!ok) {
        throw FileError(path, error, FileError::Operation::write);
    }
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw FileError(path, errnoText(errno), FileError::Operation::write);
    }
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0) {
        throw FileError(path, errnoText(error), FileError::Operation::write);
    }
#endif
}

QByteArray readFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(path, file.errorString(), FileError::Operation::read);
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw FileError(path, file.errorString(), FileError::Operation::read);
    }
    return bytes;
}

QString readTextFile(const QString& path) {
    std::optional<QString> text = decodeUtf8Strict(readFileBytes(path));
    if (!text) {
        throw FileError(path, QStringLiteral("not valid UTF-8"), FileError::Operation::read);
    }
    return *std::move(text);
}

}  // namespace velnor
