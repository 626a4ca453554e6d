#include "store/board_store.h"

#include "base/error_sink.h"
#include "base/file_io.h"
#include "base/pool_task.h"
#include "base/safe_name.h"
#include "base/translation.h"
#include "model/board_json.h"
#include "model/element_copy.h"
#include "store/app_data_dir.h"
#include "store/store_errors.h"

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <QDataStream>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

namespace velnor {

namespace {

const QString kBoardSuffix = QStringLiteral(".whiteboard.json");
// Hidden, so a look at the folder's boards and files never meets it; a dropped copy costs
// one slower listing.
const QString kSummaryIndexName = QStringLiteral(".board_summaries.bin");
constexpr quint32 kSummaryIndexMagic = 0x56534d31;  // "VSM1"

// What tells a board file unchanged since its summary was taken: a save replaces the file,
// which gives it a new time to the nanosecond where the file system keeps one.
struct FileIdentity {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const QString& path) {
#ifdef Q_OS_WIN
    const std::filesystem::path native(path.toStdWString());
#else
    const std::filesystem::path native(QFile::encodeName(path).toStdString());
#endif
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(native, error);
    if (error) {
        return std::nullopt;
    }
    const std::filesystem::file_time_type time = std::filesystem::last_write_time(native, error);
    if (error) {
        return std::nullopt;
    }
    return FileIdentity{
        qint64(size),
        qint64(
            std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count())};
}

struct IndexedSummary {
    FileIdentity file;
    BoardSummary summary;
};

// The summaries the index holds, by board file name; none when it is missing, damaged or
// sealed under another key.
QHash<QString, IndexedSummary> readSummaryIndex(const QString& path,
                                                const BoardCipher::Sealer& sealer) {
    QHash<QString, IndexedSummary> index;
    std::optional<QByteArray> plain;
    try {
        plain = sealer.open(readFileBytes(path));
    } catch (const std::exception&) {
        return index;
    }
    if (!plain) {
        return index;
    }
    QDataStream in(*plain);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    qint32 count = 0;
    in >> magic >> count;
    if (magic != kSummaryIndexMagic || count < 0) {
        return {};
    }
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QString name;
        IndexedSummary entry;
        qint64 modifiedAt = 0;
        qint32 pages = 1;
        in >> name >> entry.file.size >> entry.file.modifiedNs >> entry.summary.id >>
            entry.summary.title >> modifiedAt >> entry.summary.notebook >> entry.summary.section >>
            pages;
        entry.summary.modifiedAt = modifiedAt;
        entry.summary.pageCount = pages;
        index.insert(name, std::move(entry));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd()) {
        return {};
    }
    return index;
}

QByteArray summaryIndexBytes(const QList<std::pair<QString, IndexedSummary>>& entries) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_4);
    out << kSummaryIndexMagic << qint32(entries.size());
    for (const auto& [name, entry] : entries) {
        out << name << entry.file.size << entry.file.modifiedNs << entry.summary.id
            << entry.summary.title << qint64(entry.summary.modifiedAt) << entry.summary.notebook
            << entry.summary.section << qint32(entry.summary.pageCount);
    }
    return bytes;
}

// Waiting for the disk to confirm a write is left to a worker: the screen never waits on it.
// Nobody takes a result, so the job itself counts as outstanding work while it lives.
void flushLater(std::function<void()> flush) {
    QThreadPool::globalInstance()->start(
        [flush = std::move(flush), outstanding = std::make_shared<DetachedPoolWork>()] {
            flush();
        });
}

// The temporary-file slot a leftover of a write of `owner` (a file name in the same folder)
// was written through: `owner` + ".tmp" (slot 1) or ".tmp2", ".tmp3"..., and the second name
// ".old" of either.
std::optional<int> leftoverSlot(QStringView name, QStringView owner) {
    const QStringView tmp = u".tmp";
    if (!name.startsWith(owner) || !name.mid(owner.size()).startsWith(tmp)) {
        return std::nullopt;
    }
    QStringView rest = name.mid(owner.size() + tmp.size());
    if (rest.endsWith(u".old")) {
        rest.chop(4);
    }
    if (rest.isEmpty()) {
        return 1;
    }
    bool number = false;
    const int slot = rest.toInt(&number);
    if (!number || slot < 2 || rest != QString::number(slot)) {
        return std::nullopt;
    }
    return slot;
}

}  // namespace

void refuseNewerVersion(const BoardDocument& document) {
    if (writtenByNewerVersion(document)) {
        throw UserFacingError(translate(
            u"كتبت هذه اللوحة نسخة أحدث من البرنامج، فلا يمكن تغييرها هنا حتى لا يضيع منها شيء. "
            u"حدّث البرنامج."));
    }
}

BoardFileBytes readBoardFileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw FileError(path, file.errorString());
    }
    const qint64 size = file.size();
    if (size < 0 || quint64(size) > std::numeric_limits<std::size_t>::max() - boardJsonPadding) {
        throw FileError(path, QStringLiteral("cannot tell the size"));
    }
    BoardFileBytes bytes{LargeBuffer(std::size_t(size) + boardJsonPadding), 0};
    // A file that shrank meanwhile is read as far as it goes.
    while (bytes.size < size) {
        const qint64 got = file.read(bytes.data() + bytes.size, size - bytes.size);
        if (got < 0) {
            throw FileError(path, file.errorString());
        }
        if (got == 0) {
            break;
        }
        bytes.size += got;
    }
    std::memset(bytes.data() + bytes.size, 0, boardJsonPadding);
    return bytes;
}

std::optional<BoardDocument> openBoardFileBytes(BoardFileBytes& file,
                                                const std::optional<BoardCipher::Sealer>& sealer) {
    if (!BoardCipher::isEncryptedBlob(QByteArrayView(file.data(), file.size))) {
        return tryBoardFromPaddedJson(QByteArrayView(file.data(), file.size));
    }
    if (!sealer) {
        return std::nullopt;
    }
    // The plain bytes lie inside the container, so the room after it is room after them.
    const std::optional<QByteArrayView> plain = sealer->openInPlace(file.data(), file.size);
    return plain ? tryBoardFromPaddedJson(*plain) : std::nullopt;
}

BoardStore::BoardStore(QString appName, BoardCipher& cipher, std::function<QString()> dataDir)
    : appName_(std::move(appName)),
      cipher_(cipher),
      dataDir_(dataDir ? std::move(dataDir) : std::function<QString()>(appDataDir)) {}

BoardStore::~BoardStore() {
    life_.end();
}

QString BoardStore::boardsDir() {
    if (!boardsDir_) {
        boardsDir_ = dataDir_();
    }
    return *boardsDir_;
}

QString BoardStore::boardFile(const QString& id) {
    if (!isSafeName(id)) {
        throw UnsafeNameError(id);
    }
    return QDir(boardsDir()).filePath(boardFileName(id));
}

QString BoardStore::thumbnailFile(const QString& id) {
    if (!isSafeName(id)) {
        throw UnsafeNameError(id);
    }
    return QDir(boardsDir()).filePath(id + QStringLiteral(".thumb.png"));
}

QCoro::Task<std::optional<BoardDocument>> BoardStore::loadBoard(QString id) {
    try {
        const QString path = boardFile(id);
        const QFileInfo info(path);
        if (!info.isFile()) {
            co_return std::nullopt;
        }
        if (info.size() < offThreadBytes) {
            BoardFileBytes bytes = readBoardFileBytes(path);
            std::optional<BoardCipher::Sealer> sealer;
            if (BoardCipher::isEncryptedBlob(QByteArrayView(bytes.data(), bytes.size))) {
                try {
                    sealer = co_await cipher_.sealer();
                } catch (const CipherError&) {
                    co_return std::nullopt;
                }
            }
            co_return openBoardFileBytes(bytes, sealer);
        }
        // Reading, opening and parsing a large board is the slow part of opening it: a worker
        // does it, reading the file while it decrypts what has arrived, and the text goes
        // while the document grows. Only the key is fetched here.
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            throw FileError(path, file->errorString());
        }
        std::optional<BoardCipher::Sealer> sealer;
        if (BoardCipher::isEncryptedBlob(file->peek(BoardCipher::overhead))) {
            try {
                sealer = co_await cipher_.sealer();
            } catch (const CipherError&) {
                co_return std::nullopt;
            }
        }
        const auto readAndOpen = [file, path, sealer]() -> std::optional<BoardDocument> {
            try {
                const qint64 size = file->size();
                if (!sealer || size < 0 ||
                    quint64(size) > std::numeric_limits<std::size_t>::max() - boardJsonPadding) {
                    BoardFileBytes bytes = readBoardFileBytes(path);
                    return openBoardFileBytes(bytes, sealer);
                }
                std::optional<BoardDocument> board;
                {
                    BoardFileBytes bytes{LargeBuffer(std::size_t(size) + boardJsonPadding), size};
                    std::memset(bytes.data() + size, 0, boardJsonPadding);
                    const std::optional<QByteArrayView> plain =
                        sealer->openAsRead(bytes.data(), size, [&](char* to, qsizetype most) {
                            const qint64 got = file->read(to, most);
                            if (got < 0) {
                                throw FileError(path, file->errorString());
                            }
                            return qsizetype(got);
                        });
                    if (!plain) {
                        return std::nullopt;
                    }
                    SpendableText spendable(bytes.data(), std::size_t(bytes.size));
                    board = tryBoardFromPaddedJson(*plain);
                    if (!spendable.wantedAgain()) {
                        return board;
                    }
                }
                // Rare: the text had to be read whole once more, after part of it went.
                BoardFileBytes bytes = readBoardFileBytes(path);
                return openBoardFileBytes(bytes, sealer);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        co_return co_await runOnPool<std::optional<BoardDocument>>(QThreadPool::globalInstance(),
                                                                   readAndOpen);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> BoardStore::loadBoardText(QString id) {
    try {
        const QString path = boardFile(id);
        if (!QFileInfo(path).isFile()) {
            co_return std::nullopt;
        }
        std::optional<BoardCipher::Sealer> sealer;
        bool sealed = false;
        {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                co_return std::nullopt;
            }
            sealed = BoardCipher::isEncryptedBlob(file.peek(BoardCipher::overhead));
        }
        if (sealed) {
            try {
                sealer = co_await cipher_.sealer();
            } catch (const CipherError&) {
                co_return std::nullopt;
            }
        }
        const auto readAndOpen = [path, sealer]() -> std::optional<QByteArray> {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                return std::nullopt;
            }
            const QByteArray bytes = file.readAll();
            if (!BoardCipher::isEncryptedBlob(bytes)) {
                return bytes;
            }
            return sealer ? sealer->open(bytes) : std::nullopt;
        };
        co_return co_await runOnPool<std::optional<QByteArray>>(QThreadPool::globalInstance(),
                                                                readAndOpen);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<> BoardStore::saveBoard(BoardDocument document) {
    // Elements may change in place on this thread while the worker runs: it gets copies
    // taken now, before anything can run in between. Strokes never change once made.
    document.elements = copyElements(document.elements);
    for (BoardPage& page : document.pages) {
        page.elements = copyElements(page.elements);
    }
    const LifeWatch alive = life_.watch();
    QCoro::Task<SealedBoard> sealing = sealBoard(std::move(document));
    const SealedBoard sealed = co_await std::move(sealing);
    if (!alive) {
        discardSealedBoard(sealed);
        throw StoreClosedError();
    }
    commitSealedBoard(sealed);
}

QCoro::Task<> BoardStore::saveBoardText(QString id, QByteArray text) {
    const LifeWatch alive = life_.watch();
    QCoro::Task<SealedBoard> sealing = sealText(std::move(id), [text = std::move(text)] {
        QByteArray room(BoardCipher::headerBytes + text.size() + BoardCipher::tagBytes,
                        Qt::Uninitialized);
        std::memcpy(room.data() + BoardCipher::headerBytes, text.constData(),
                    std::size_t(text.size()));
        return room;
    });
    const SealedBoard sealed = co_await std::move(sealing);
    if (!alive) {
        discardSealedBoard(sealed);
        throw StoreClosedError();
    }
    commitSealedBoard(sealed);
}

QCoro::Task<BoardStore::SealedBoard> BoardStore::sealBoard(BoardDocument document) {
    // A rename, a move or a download would drop what the newer version wrote as much as an
    // edit.
    refuseNewerVersion(document);
    QString id = document.id;
    QCoro::Task<SealedBoard> sealing = sealText(std::move(id), [document = std::move(document)] {
        return boardToJsonWithRoom(document, BoardCipher::headerBytes, BoardCipher::tagBytes);
    });
    co_return co_await std::move(sealing);
}

QCoro::Task<BoardStore::SealedBoard> BoardStore::sealText(
    QString id, std::function<QByteArray()> textWithRoom) {
    SealedBoard sealed;
    sealed.path = boardFile(id);  // a refused id costs no work
    const LifeWatch alive = life_.watch();
    const BoardCipher::Sealer sealer = co_await cipher_.sealer();
    if (!alive) {
        throw StoreClosedError();
    }
    std::tie(sealed.slot, sealed.temporary) = takeTemporary(sealed.path);
    sealed.aside = sealed.temporary + QStringLiteral(".old");
    sealed.order = ++orders_;
    // Even a small board's text, encryption and writing stay off this thread: the screen
    // only takes the snapshot and the rename.
    struct Written {
        bool encrypted = false;
        bool written = false;
        std::string error;
    };
    QCoro::Task<Written> writing = runOnPool<Written>(
        QThreadPool::globalInstance(),
        [textWithRoom = std::move(textWithRoom), sealer, files = sealed] {
            Written result;
            try {
                // Written with room for the container around it and sealed where it lies,
                // so no second buffer of its size is made.
                QByteArray text = textWithRoom();
                sealer.sealToFile(text.data(), text.size() - BoardCipher::overhead,
                                  files.temporary);
                linkAside(files.path, files.aside);
                result.encrypted = true;
                result.written = true;
            } catch (const FileError& e) {
                result.encrypted = true;
                result.error = e.what();
            } catch (const std::exception& e) {
                result.error = e.what();
            }
            return result;
        });
    const Written written = co_await std::move(writing);
    if (!alive) {
        discardSealedBoard(sealed);
        throw StoreClosedError();
    }
    if (!written.written) {
        abandonSealedBoard(sealed);
        if (written.encrypted) {
            throw FileError(sealed.path, QString::fromStdString(written.error),
                            FileError::Operation::write);
        }
        throw CipherError(written.error);
    }
    co_return sealed;
}

void BoardStore::commitSealedBoard(const SealedBoard& sealed) {
    std::uint64_t& renamed = renamedOrder_[sealed.path];
    if (sealed.order < renamed) {
        abandonSealedBoard(sealed);  // a later save is already on the disk
        return;
    }
    releaseTemporary(sealed);
    try {
        replaceWithTemporary(sealed.temporary, sealed.path);
    } catch (...) {
        flushLater([aside = sealed.aside] { QFile::remove(aside); });
        throw;
    }
    renamed = sealed.order;
    // The replaced content is freed, and the rename made durable, off this thread.
    flushLater([path = sealed.path, aside = sealed.aside] {
        QFile::remove(aside);
        syncFolderOf(path);
    });
}

void BoardStore::abandonSealedBoard(const SealedBoard& sealed) {
    releaseTemporary(sealed);
    discardSealedBoard(sealed);
}

void BoardStore::discardSealedBoard(const SealedBoard& sealed) {
    // Here and now: the next save given this temporary file's name may write it soon.
    QFile::remove(sealed.temporary);
    flushLater([aside = sealed.aside] { QFile::remove(aside); });
}

QStringList BoardStore::boardFileNames() {
    QDir dir(boardsDir());
    if (!dir.exists()) {
        throw FileError(dir.path(), QStringLiteral("cannot list the folder"));
    }
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (name.size() > kBoardSuffix.size() && name.endsWith(kBoardSuffix, Qt::CaseSensitive)) {
            names << name;
        }
    }
    return names;
}

QCoro::Task<QList<BoardDocument>> BoardStore::listBoards() {
    QList<BoardDocument> boards;
    const LifeWatch alive = life_.watch();
    for (const QString& name : boardFileNames()) {
        std::optional<BoardDocument> board = co_await loadBoard(name.chopped(kBoardSuffix.size()));
        if (!alive) {
            throw StoreClosedError();  // a list without the rest would look as if they were gone
        }
        if (board) {
            boards.append(std::move(*board));
        }
    }
    co_return boards;
}

QCoro::Task<QList<BoardSummary>> BoardStore::listBoardSummaries() {
    QStringList paths;
    for (const QString& name : boardFileNames()) {
        if (isSafeName(name.chopped(kBoardSuffix.size()))) {
            paths << QDir(boardsDir()).filePath(name);
        }
    }
    if (paths.isEmpty()) {
        co_return {};
    }
    const LifeWatch alive = life_.watch();
    // Plain boards of older releases can be read without the key; it is asked for once.
    std::optional<BoardCipher::Sealer> sealer;
    std::exception_ptr keyFailure;
    try {
        sealer = co_await cipher_.sealer();
    } catch (const CipherError&) {
        keyFailure = std::current_exception();
    }
    if (!alive) {
        throw StoreClosedError();
    }
    // A kill mid-save leaves the save's temporary files until that board is saved again.
    // They go once the board reads back, here where it is read anyway; the slots they were
    // written through are held meanwhile, so no save starting now writes one of them.
    QList<QStringList> leftovers(paths.size());
    QList<bool> copies(paths.size());  // a leftover of the board file itself
    QList<std::pair<QString, int>> held;
    std::optional<QStringList> entries;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (leftoversSwept_.contains(paths[i])) {
            continue;
        }
        if (!entries) {
            entries = QDir(boardsDir()).entryList(QDir::Files | QDir::Hidden).filter(u".tmp");
        }
        const QString id = QFileInfo(paths[i]).fileName().chopped(kBoardSuffix.size());
        for (const QString& owner : {paths[i], thumbnailFile(id)}) {
            QSet<int>& inUse = slotsInUse_[owner];
            const QString ownerName = QFileInfo(owner).fileName();
            for (const QString& name : *entries) {
                const std::optional<int> slot = leftoverSlot(name, ownerName);
                if (!slot || (inUse.contains(*slot) && !held.contains({owner, *slot}))) {
                    continue;  // a save running now writes it
                }
                if (!inUse.contains(*slot)) {
                    inUse.insert(*slot);
                    held.append({owner, *slot});
                }
                leftovers[i] << QDir(boardsDir()).filePath(name);
                copies[i] = copies[i] || owner == paths[i];
            }
        }
    }
    enum class Read { yes, no, lockedOut };
    struct Listing {
        QList<BoardSummary> summaries;
        QList<Read> read;        // per path
        bool lockedOut = false;  // an encrypted board was there and no key to open it
        qsizetype opened = 0;    // board files read rather than taken from the index
    };
    // Opening the files is most of the work: one worker does it for those the summary index
    // does not hold unchanged, in order. The index is a cache of the key's own: only a key
    // opens it, and a board file always wins over it.
    const QString indexPath = summaryIndexFile();
    // A board this store saved since a listing last looked at it is read again whatever its
    // file's time says: a file system may keep times too coarse to tell two saves apart.
    QList<std::uint64_t> orders;
    QList<bool> savedSince;
    for (const QString& path : std::as_const(paths)) {
        orders << renamedOrder_.value(path);
        savedSince << (orders.last() != listedOrder_.value(path));
    }
    QCoro::Task<Listing> reading = runOnPool<Listing>(
        QThreadPool::globalInstance(),
        [paths, sealer, leftovers, indexPath, savedSince, indexWriting = indexWriting_] {
            Listing listing;
            const QHash<QString, IndexedSummary> index =
                sealer ? readSummaryIndex(indexPath, *sealer) : QHash<QString, IndexedSummary>();
            QList<std::pair<QString, IndexedSummary>> indexed;
            bool indexChanged = false;
            for (qsizetype i = 0; i < paths.size(); ++i) {
                Read read = Read::no;
                const QString name = QFileInfo(paths[i]).fileName();
                // Taken before the file is read: a file replaced meanwhile then reads again later.
                const std::optional<FileIdentity> identity =
                    sealer ? identityOf(paths[i]) : std::nullopt;
                const auto known =
                    identity && !savedSince[i] ? index.constFind(name) : index.constEnd();
                if (known != index.constEnd() && known->file == *identity) {
                    listing.summaries.append(known->summary);
                    indexed.append({name, *known});
                    read = Read::yes;
                } else {
                    ++listing.opened;
                    try {
                        const QByteArray bytes = readFileBytes(paths[i]);
                        std::optional<QByteArray> plain;
                        if (!BoardCipher::isEncryptedBlob(bytes)) {
                            plain = bytes;
                        } else if (sealer) {
                            plain = sealer->open(bytes);
                        } else {
                            listing.lockedOut = true;
                            read = Read::lockedOut;
                        }
                        if (std::optional<BoardSummary> summary =
                                plain ? tryBoardSummaryFromJson(*plain) : std::nullopt) {
                            if (identity) {
                                indexed.append({name, {*identity, *summary}});
                                indexChanged = true;
                            }
                            listing.summaries.append(std::move(*summary));
                            read = Read::yes;
                        }
                    } catch (const std::exception&) {
                        // An unreadable file is left out, as listBoards leaves it out.
                    }
                }
                if (read == Read::yes) {
                    for (const QString& leftover : leftovers[i]) {
                        QFile::remove(leftover);
                    }
                }
                listing.read.append(read);
            }
            // Boards gone or changed leave entries behind that are not taken again.
            indexChanged = indexChanged || indexed.size() != index.size();
            // One listing writes it at a time; a listing that finds it being written leaves it
            // to the next.
            if (sealer && indexChanged && !indexWriting->exchange(true)) {
                try {
                    const QString temporary = indexPath + QStringLiteral(".tmp");
                    writeTemporaryFile(temporary, sealer->seal(summaryIndexBytes(indexed)));
                    replaceWithTemporary(temporary, indexPath);
                } catch (const std::exception&) {
                    // The next listing reads those boards again.
                }
                indexWriting->store(false);
            }
            return listing;
        });
    Listing listing = co_await std::move(reading);
    if (alive) {
        boardFilesOpened_ += listing.opened;
        for (const auto& [owner, slot] : held) {
            slotsInUse_[owner].remove(slot);
        }
        for (qsizetype i = 0; i < paths.size(); ++i) {
            listedOrder_[paths[i]] = orders[i];
            if (listing.read[i] == Read::lockedOut) {
                continue;  // looked at again once the key is there
            }
            leftoversSwept_.insert(paths[i]);
            if (listing.read[i] == Read::no && copies[i]) {
                keptLeftovers_ << QFileInfo(paths[i]).fileName();
            }
        }
    }
    // A list without them would look as if the boards were gone.
    if (listing.lockedOut && keyFailure) {
        std::rethrow_exception(keyFailure);
    }
    co_return std::move(listing.summaries);
}

QString BoardStore::summaryIndexFile() {
    return QDir(boardsDir()).filePath(kSummaryIndexName);
}

QStringList BoardStore::takeKeptLeftovers() {
    return std::exchange(keptLeftovers_, {});
}

int BoardStore::countBoardFiles() {
    return int(boardFileNames().size());
}

QCoro::Task<> BoardStore::writeThumbnail(QString id, std::optional<QByteArray> png) {
    const LifeWatch alive = life_.watch();
    const OutstandingPoolWork outstanding;
    QCoro::Task<QFuture<SealedThumbnail>> sealing =
        sealThumbnail(id, QtFuture::makeReadyFuture(std::move(png)));
    QFuture<SealedThumbnail> sealed = co_await std::move(sealing);
    const SealedThumbnail thumbnail = co_await sealed;
    if (!alive) {
        discardSealedThumbnail(thumbnail);
        co_return;
    }
    writeSealedThumbnail(thumbnail);
}

QCoro::Task<QFuture<BoardStore::SealedThumbnail>> BoardStore::sealThumbnail(
    QString id, QFuture<std::optional<QByteArray>> png, std::optional<LifeWatch> wanted) {
    const LifeWatch alive = life_.watch();
    std::optional<BoardCipher::Sealer> sealer;
    try {
        sealer = co_await cipher_.sealer();
    } catch (...) {
        // Without the key a thumbnail cannot be written, but an empty page still deletes it.
    }
    SealedThumbnail pending;
    try {
        if (!alive) {
            throw StoreClosedError();
        }
        pending.path = thumbnailFile(id);
    } catch (...) {
        pending.failed = true;
        co_return QtFuture::makeReadyFuture(pending);
    }
    std::tie(pending.slot, pending.temporary) = takeTemporary(pending.path);
    // A thumbnail nobody will take any more is not written: the store or its caller ended.
    co_return png.then(
        QtFuture::Launch::Async,
        [sealer, pending, alive, wanted, outstanding = std::make_shared<OutstandingPoolWork>()](
            std::optional<QByteArray> bytes) mutable {
            try {
                if (!alive || (wanted && !*wanted)) {
                    pending.failed = true;
                } else if (!bytes) {
                    pending.empty = true;
                } else if (!sealer) {
                    pending.failed = true;
                    pending.failure =
                        pending.path + QStringLiteral(": the board key is not available");
                } else {
                    writeTemporaryFile(pending.temporary, sealer->seal(*bytes));
                }
            } catch (const std::exception& error) {
                pending.failed = true;
                pending.failure = QString::fromUtf8(error.what());
            } catch (...) {
                pending.failed = true;
                pending.failure = pending.path + QStringLiteral(": unknown exception");
            }
            return pending;
        });
}

bool BoardStore::writeSealedThumbnail(const SealedThumbnail& thumbnail) {
    releaseTemporary(thumbnail);
    // A picture of the board, not the board: the old one stays until the next save.
    if (thumbnail.failed) {
        QFile::remove(thumbnail.temporary);
        if (!thumbnail.failure.isEmpty()) {
            logError(QStringLiteral("thumbnail"), thumbnail.failure);
        }
        return false;
    }
    try {
        if (thumbnail.empty) {
            QFile::remove(thumbnail.path);
            return true;
        }
        replaceWithTemporary(thumbnail.temporary, thumbnail.path);
        flushLater([path = thumbnail.path] { syncFolderOf(path); });
        return true;
    } catch (const std::exception& error) {
        logError(QStringLiteral("thumbnail"), QString::fromUtf8(error.what()));
    }
    return false;
}

void BoardStore::abandonSealedThumbnail(const SealedThumbnail& thumbnail) {
    releaseTemporary(thumbnail);
    discardSealedThumbnail(thumbnail);
}

void BoardStore::discardSealedThumbnail(const SealedThumbnail& thumbnail) {
    if (!thumbnail.temporary.isEmpty()) {
        QFile::remove(thumbnail.temporary);
    }
}

std::pair<int, QString> BoardStore::takeTemporary(const QString& path) {
    QSet<int>& slots = slotsInUse_[path];
    int slot = 1;
    while (slots.contains(slot)) {
        ++slot;
    }
    slots.insert(slot);
    return {slot, path + QStringLiteral(".tmp") + (slot == 1 ? QString() : QString::number(slot))};
}

void BoardStore::releaseTemporary(const PendingFile& file) {
    if (file.slot != 0) {
        slotsInUse_[file.path].remove(file.slot);
    }
}

}  // namespace velnor

namespace velnor {

QCoro::Task<std::optional<QByteArray>> BoardStore::readThumbnail(QString id) {
    try {
        const QString path = thumbnailFile(id);
        if (!QFileInfo(path).isFile()) {
            co_return std::nullopt;
        }
        const QByteArray bytes = readFileBytes(path);
        if (!BoardCipher::isEncryptedBlob(bytes)) {
            co_return std::nullopt;
        }
        const BoardCipher::Sealer sealer = co_await cipher_.sealer();
        co_return sealer.open(bytes);
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

}  // namespace velnor
