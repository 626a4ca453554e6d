/*
 * Copies a picked file into a temporary folder on a worker, scans the copy and returns it only if
 * the scanner does not block it. The cheap checks on the original come first, then the copy, then
 * the scan. The result starts as unreadable and gets its path and folder only at the very end, so
 * an early return drops the folder, and the partial or blocked copy with it.
 */
#include "library/private_file_copy.h"

#include "base/file_extension.h"
#include "base/file_io.h"
#include "base/pool_task.h"
#include "platform/file_scanner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace velnor {

namespace {

using Outcome = PrivateFileCopy::Outcome;

// Copies at most `maxBytes`; tooLarge when the source holds more.
Outcome copyUpTo(const QString& source, const QString& target, qint64 maxBytes) {
    QFile in(source);
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) {
        return Outcome::unreadable;
    }
    constexpr qint64 chunk = 1 << 20;
    QByteArray buffer(chunk, Qt::Uninitialized);
    qint64 copied = 0;
    while (true) {
        // Asks for up to one byte beyond the limit, to tell a file that just fits from a longer
        // one. With a limit of 10, a 10-byte file ends with a read of 0 and is ready, while an
        // 11th byte makes it tooLarge.
        const qint64 got = in.read(buffer.data(), std::min(chunk, maxBytes + 1 - copied));
        if (got < 0) {
            return Outcome::unreadable;
        }
        if (got == 0) {
            break;
        }
        copied += got;
        if (copied > maxBytes) {
            return Outcome::tooLarge;
        }
        if (out.write(buffer.constData(), got) != got) {
            return Outcome::unreadable;
        }
    }
    // QFile buffers its writes, so a failure such as a full disk may show only when the rest is
    // flushed.
    return out.flush() ? Outcome::ready : Outcome::unreadable;
}

// The copy keeps a plain extension, which scanners may look at; never anything else of the
// picked name.
QString copyNameFor(const QString& source) {
    const QString extension = fileExtension(source);
    const bool plain = isPlainExtension(extension);
    return plain ? QStringLiteral("picked.") + extension : QStringLiteral("picked");
}

}  // namespace

QByteArray PrivateFileCopy::readAll() const {
    // `path` is empty unless the outcome is ready, so check that first.
    return readFileBytes(path);
}

QCoro::Task<PrivateFileCopy> scanPrivateCopy(FileScanner& scanner, QString path, qint64 maxBytes) {
    PrivateFileCopy copy;
    const QFileInfo info(path);
    // False for a missing path and for a directory; the default outcome, unreadable, is returned.
    if (!info.isFile()) {
        co_return copy;
    }
    if (info.size() > maxBytes) {
        copy.outcome = Outcome::tooLarge;
        co_return copy;
    }
    // QTemporaryDir makes the folder for its owner only.
    auto folder = std::make_shared<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("velnor-import-XXXXXX")));
    if (!folder->isValid()) {
        co_return copy;
    }
    const QString target = folder->filePath(copyNameFor(path));
    // A named task: g++ 12 mishandles non-trivial temporaries in co_await expressions.
    QCoro::Task<Outcome> copying =
        runOnPool<Outcome>(QThreadPool::globalInstance(),
                           [path, target, maxBytes] { return copyUpTo(path, target, maxBytes); });
    copy.outcome = co_await std::move(copying);
    if (copy.outcome != Outcome::ready) {
        co_return copy;
    }
    QCoro::Task<ScanVerdict> scanning = scanner.scan(target);
    // Only Blocked refuses the file; after any other verdict the outcome stays ready.
    if (co_await std::move(scanning) == ScanVerdict::Blocked) {
        copy.outcome = Outcome::blocked;
        co_return copy;
    }
    copy.path = target;
    // Handing over the folder keeps the copy on disk after this coroutine ends.
    copy.folder = std::move(folder);
    co_return copy;
}

}  // namespace velnor
