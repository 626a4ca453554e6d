/*
 * Encrypts and decrypts with a single AES-256-GCM key kept in the secure store. The first caller
 * that needs the key starts a load, and callers arriving meanwhile wait on the same Pending;
 * sealer() then hands out a copy of the key, and that copy does the sealing and opening, also on
 * workers. Once a key is adopted, a periodic timer writes it back if the store has lost it. Code
 * that resumes after a wait asks a LifeWatch before it touches the cipher, and results reach the
 * waiters through the shared Pending, which outlives the object.
 */
#include "store/board_cipher.h"

#include "base/detach.h"
#include "base/file_io.h"
#include "model/workers.h"
#include "platform/aes_gcm.h"
#include "store/app_data_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace velnor {

namespace {

// The array also holds a terminating zero, which is why the copies and comparisons name 4 bytes
// explicitly.
constexpr char kMagic[] = "VLN1";
constexpr int kKeyBytes = aes_gcm::keyBytes;
// The magic and the key id come before the sealed bytes.
static_assert(BoardCipher::overhead == 8 + aes_gcm::overhead);

const QString& keyEntry() {
    static const QString entry = QString::fromUtf16(secure_entries::boardKey);
    return entry;
}

QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    // Success is exactly 1. Anything else must throw, or the uninitialized buffer would be taken
    // for random bytes.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1) {
        throw CipherError("the secure random source failed");
    }
    return bytes;
}

// The id is the first 4 bytes of the key's SHA-256. It is a quick label and no proof: two keys
// could share an id, and then the tag check still refuses the data.
QByteArray keyIdOf(const QByteArray& key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(key.constData(), size_t(key.size()), digest, &length, EVP_sha256(), nullptr) !=
        1) {
        throw CipherError("SHA-256 failed");
    }
    return QByteArray(reinterpret_cast<const char*>(digest), 4);
}

// magic | key id | nonce | ciphertext | tag
QByteArray seal(const QByteArray& key, const QByteArray& keyId, QByteArrayView plain) {
    // The magic goes to offset 0, the key id to 4 and the sealed part to 8. Empty input gives a
    // container of exactly `overhead` bytes, the shortest that isEncryptedBlob accepts.
    QByteArray out(BoardCipher::overhead + plain.size(), Qt::Uninitialized);
    std::copy_n(kMagic, 4, out.data());
    std::copy_n(keyId.constData(), 4, out.data() + 4);
    if (!aes_gcm::sealInto(key, plain, out.data() + 8)) {
        throw CipherError("AES-256-GCM encryption failed");
    }
    return out;
}

// Decrypts the ciphertext of `container` into `plain` (its length), which may be the
// ciphertext itself.
bool openInto(const QByteArray& key, QByteArrayView container, char* plain) {
    return aes_gcm::openInto(key, container.sliced(8), plain);
}

// The container must hold at least `overhead` bytes, or the size below turns negative;
// Sealer::open makes sure of it with isEncryptedBlob.
std::optional<QByteArray> open(const QByteArray& key, QByteArrayView container) {
    QByteArray plain(container.size() - BoardCipher::overhead, Qt::Uninitialized);
    if (!openInto(key, container, plain.data())) {
        return std::nullopt;
    }
    return plain;
}

// Reads the stored key, or makes and stores one when there truly is none. Never makes a
// key on doubt: a keyring error, an unreadable value or existing encrypted boards fail.
// `alive` is the cipher's: once it has ended, the store may be gone too.
QCoro::Task<QByteArray> loadKey(const SecretStore& store, std::function<bool()> encryptedExist,
                                LifeWatch alive) {
    const std::optional<QString> stored = co_await store.read(keyEntry());
    // Asked before the store is used again for the write below.
    if (!alive) {
        throw CipherError("the board cipher was closed");
    }
    if (stored && !stored->isEmpty()) {
        // Characters outside Latin-1 become '?', which the strict decoder refuses.
        const auto decoded = QByteArray::fromBase64Encoding(
            stored->toLatin1(),
            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
        // The key is 32 bytes, or 44 characters of base64. A value of another length is an error
        // and not a reason to make a new key, which would overwrite the stored one.
        if (!decoded || decoded.decoded.size() != kKeyBytes) {
            throw CipherError("the stored board key is unreadable");
        }
        co_return *decoded;
    }
    // Reached when the entry is missing or empty. Encrypted boards show that a key once existed,
    // and a new one could not open them.
    if (encryptedExist()) {
        throw CipherError("the board key is missing from secure storage");
    }
    QByteArray key = randomBytes(kKeyBytes);
    // The key is returned only after the store has taken it. If the write throws, the new key is
    // dropped, so nothing gets encrypted under a key that was not stored.
    co_await store.write(keyEntry(), QString::fromLatin1(key.toBase64()));
    co_return key;
}

}  // namespace

BoardCipher::BoardCipher(const SecretStore& store, TimerSource& timers, Options options)
    : store_(store), options_(std::move(options)), resaveTimer_(timers) {
    // The check runs only when the store holds no key, so setting it up here touches no disk.
    if (!options_.encryptedBoardsExist) {
        options_.encryptedBoardsExist = [] {
            try {
                return folderHoldsEncryptedBoards(appDataDir());
            } catch (const std::exception&) {
                return true;  // cannot tell: never risk replacing the key
            }
        };
    }
}

BoardCipher::~BoardCipher() {
    life_.end();
}

// Judges by length and magic alone; the key id and the tag are checked on opening. The length
// comes first because taking the first 4 bytes of a shorter view is not allowed.
bool BoardCipher::isEncryptedBlob(QByteArrayView bytes) {
    return bytes.size() >= overhead && bytes.first(4) == QByteArrayView(kMagic, 4);
}

// Waiters run inside resume() until they next suspend, so the outcome is set before the first one
// wakes, and the list is moved out so that it cannot change under the loop. A waiter may even
// destroy the cipher: callers must not touch members afterwards.
void BoardCipher::finish(const std::shared_ptr<Pending>& pending, std::exception_ptr error) {
    pending->done = true;
    pending->error = error;
    for (std::coroutine_handle<> waiter : std::exchange(pending->waiters, {})) {
        waiter.resume();
    }
}

void BoardCipher::adoptKey(QByteArray key) {
    key_ = std::move(key);
    keyId_ = keyIdOf(key_);
    // The timer is started with the first key and then left running.
    if (!resaveTimer_.isActive()) {
        resaveTimer_.startPeriodic(options_.resaveInterval, [this] { detach(resaveBoardKey()); });
    }
}

// Nobody awaits this task, so an exception must not leave it: each failure is collected in `error`
// and handed to the waiters. `pending` is taken by value to stay valid when the cipher goes away.
QCoro::Task<> BoardCipher::runLoad(std::shared_ptr<Pending> pending) {
    const LifeWatch alive = life_.watch();
    std::exception_ptr error;
    QByteArray key;
    try {
        key = co_await loadKey(store_, options_.encryptedBoardsExist, alive);
    } catch (const std::exception& e) {
        error = std::make_exception_ptr(
            BoardKeyError(std::string("the board key could not be loaded: ") + e.what()));
    } catch (...) {
        error = std::make_exception_ptr(BoardKeyError("the board key could not be loaded"));
    }
    if (!alive) {
        // Its waiters hold `pending`; nothing of this object is touched.
        finish(pending, std::make_exception_ptr(CipherError("the board cipher was closed")));
        co_return;
    }
    if (!error) {
        try {
            adoptKey(std::move(key));
        } catch (...) {
            error = std::current_exception();
        }
    }
    // Both members are settled before finish(), which resumes waiters at once: one that calls back
    // in, or idle() checking its loop, must find this load over.
    pendingLoad_.reset();  // the next call after a failure starts a fresh load
    keyUnavailable_ = error != nullptr;
    finish(pending, error);
}

QCoro::Task<> BoardCipher::ensureCipherReady() {
    if (hasKey()) {
        co_return;
    }
    // The local copy keeps the Pending alive after runLoad has cleared the member or the cipher is
    // gone.
    std::shared_ptr<Pending> pending = pendingLoad_;
    if (!pending) {
        // Set before runLoad is called, because the task starts running right away and may finish,
        // and clear the member, before the call returns.
        pending = pendingLoad_ = std::make_shared<Pending>();
        runLoad(pending);  // runs on by itself; everyone waits on `pending`
    }
    co_await PendingAwaiter{pending.get()};
    // When the cipher was destroyed during the wait, the error is set, so sealer() leaves here and
    // does not go on to read the key.
    if (pending->error) {
        std::rethrow_exception(pending->error);
    }
}

QCoro::Task<QByteArray> BoardCipher::encryptBlob(QByteArray plain) {
    const Sealer sealing = co_await sealer();
    co_return sealing.seal(plain);
}

QCoro::Task<std::optional<QByteArray>> BoardCipher::decryptBlob(QByteArray bytes) {
    // Bytes that are not a container are returned as they are, without loading the key.
    if (!isEncryptedBlob(bytes)) {
        co_return bytes;
    }
    std::optional<Sealer> opening;
    try {
        opening = co_await sealer();
    } catch (const CipherError&) {
        co_return std::nullopt;
    }
    co_return opening->open(bytes);
}

QByteArray BoardCipher::Sealer::seal(QByteArrayView plain) const {
    return velnor::seal(key_, keyId_, plain);
}

// The caller provides `overhead + plainSize` bytes with the plain text already at `headerBytes`;
// it is encrypted over itself. `sealed`, when given, receives how many bytes from the start of the
// container are final.
void BoardCipher::Sealer::sealInPlace(char* container, qsizetype plainSize,
                                      const std::function<void(qsizetype)>& sealed) const {
    // Steps of a few megabytes: small enough for the writing to follow closely.
    constexpr qsizetype kStep = qsizetype(4) << 20;
    std::copy_n(kMagic, 4, container);
    std::copy_n(keyId_.constData(), 4, container + 4);
    auto* nonce = reinterpret_cast<unsigned char*>(container + 8);
    auto* text = reinterpret_cast<unsigned char*>(container + headerBytes);
    unsigned char* tag = text + plainSize;
    // Each container needs a fresh nonce: GCM loses its protection when one repeats under the same
    // key.
    if (RAND_bytes(nonce, aes_gcm::nonceBytes) != 1) {
        throw CipherError("the secure random source failed");
    }
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    // The order matters: the cipher is chosen first, then the nonce length, and only then are key
    // and nonce handed over, since the length decides how the nonce is read.
    bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, aes_gcm::nonceBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key_.constData()), nonce) == 1;
    // OpenSSL takes lengths as int, which the step size respects. With 10 MiB of text the steps
    // are 4, 4 and 2 MiB; `sealed` is called after the first two with `headerBytes` plus 4 and 8
    // MiB, and the last step is reported together with the tag.
    for (qsizetype done = 0; ok && done < plainSize;) {
        const int step = int(std::min(plainSize - done, kStep));
        int written = 0;
        ok = EVP_EncryptUpdate(ctx.get(), text + done, &written, text + done, step) == 1 &&
             written == step;
        done += step;
        if (ok && sealed && done < plainSize) {
            sealed(headerBytes + done);
        }
    }
    int finalLength = 0;
    // GCM has no padding, so the final call yields no bytes and `tag` merely serves as a valid
    // address. The tag itself is fetched by the call after it.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), tag, &finalLength) == 1 && finalLength == 0 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagBytes, tag) == 1;
    if (!ok) {
        throw CipherError("AES-256-GCM encryption failed");
    }
    // The full size is reported only after success, so a writer following along cannot take a
    // failed container for a complete one.
    if (sealed) {
        sealed(overhead + plainSize);
    }
}

void BoardCipher::Sealer::sealToFile(char* container, qsizetype plainSize,
                                     const QString& tmp) const {
    // Below this, writing alongside is not worth a thread.
    constexpr qsizetype kWriteAlongside = qsizetype(8) << 20;
    const qsizetype size = overhead + plainSize;
    const QByteArrayView bytes(container, size);
    if (size < kWriteAlongside) {
        sealInPlace(container, plainSize);
        writeTemporaryFile(tmp, bytes);
        return;
    }
    // One worker seals, the other writes what is final so far.
    std::mutex mutex;
    std::condition_variable moved;
    // Counts the bytes from the start of the container that no longer change. Guarded by `mutex`,
    // like `sealingEnded`.
    qsizetype final = 0;
    bool sealingEnded = false;
    std::exception_ptr sealError;
    std::exception_ptr writeError;
    onWorkers(2, [&](std::size_t worker) {
        if (worker == 0) {
            try {
                sealInPlace(container, plainSize, [&](qsizetype n) {
                    const std::lock_guard lock(mutex);
                    final = n;
                    moved.notify_one();
                });
            } catch (...) {
                // Kept and rethrown by the calling function once both workers are through.
                sealError = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            // Set after a failure too, or the writer would wait forever for bytes that never come.
            sealingEnded = true;
            moved.notify_one();
            return;
        }
        qsizetype written = 0;
        try {
            while (written < size) {
                std::unique_lock lock(mutex);
                // The condition is checked under the lock, so progress reported while the writer
                // was busy is not missed, and several reports can be written in one go.
                moved.wait(lock, [&] { return final > written || sealingEnded; });
                const qsizetype upTo = final;
                if (upTo == written) {
                    return;  // sealing failed
                }
                // Writing happens without the lock so that the disk does not hold up the sealing.
                // The part being written is final, and the other worker only changes bytes beyond
                // it.
                lock.unlock();
                // The last part is flushed, as writeTemporaryFile flushes the whole file.
                writeFileBytes(tmp, bytes.sliced(written, upTo - written), upTo == size,
                               written == 0 ? WriteMode::write : WriteMode::append);
                written = upTo;
            }
        } catch (...) {
            writeError = std::current_exception();
        }
    });
    if (sealError || writeError) {
        // Whichever side failed, the partial file goes. If both failed, the sealing error is the
        // one reported.
        QFile::remove(tmp);
        std::rethrow_exception(sealError ? sealError : writeError);
    }
}

std::optional<QByteArray> BoardCipher::Sealer::open(const QByteArray& bytes) const {
    if (!isEncryptedBlob(bytes)) {
        return bytes;
    }
    // Comparing the ids first spares decrypting data that this key cannot open.
    if (QByteArrayView(bytes).sliced(4, 4) != QByteArrayView(keyId_)) {
        return std::nullopt;  // made under another key
    }
    return velnor::open(key_, bytes);
}

// The result is a view into the caller's buffer and lasts only as long as that buffer. Decrypting
// replaces the ciphertext, so the same buffer cannot be opened a second time.
std::optional<QByteArrayView> BoardCipher::Sealer::openInPlace(char* bytes, qsizetype size) const {
    const QByteArrayView container(bytes, size);
    if (!isEncryptedBlob(container)) {
        return container;
    }
    if (container.sliced(4, 4) != QByteArrayView(keyId_)) {
        return std::nullopt;  // made under another key
    }
    // The plain text begins where the ciphertext did: after 4 bytes of magic, 4 of key id and 12
    // of nonce.
    char* plain = bytes + 20;
    if (!openInto(key_, container, plain)) {
        return std::nullopt;
    }
    return QByteArrayView(plain, size - overhead);
}

// Fills `bytes` through `read` and decrypts in the same buffer while the rest is still arriving.
// Gives nothing for another key, damage or a container that ends short; an exception from `read`
// is passed on to the caller.
std::optional<QByteArrayView> BoardCipher::Sealer::openAsRead(
    char* bytes, qsizetype size, const std::function<qsizetype(char*, qsizetype)>& read) const {
    // Steps of a few megabytes: the decrypting follows the reading closely.
    constexpr qsizetype kStep = qsizetype(4) << 20;
    // Below this, reading alongside is not worth a thread.
    constexpr qsizetype kReadAlongside = qsizetype(8) << 20;
    qsizetype arrived = 0;
    // Reads up to `upTo` here; false when the bytes end before.
    const auto readHere = [&](qsizetype upTo) {
        // `read` may deliver less than asked for, so it is called until the goal is met; zero or
        // less means the end.
        while (arrived < upTo) {
            const qsizetype got = read(bytes + arrived, std::min(upTo - arrived, kStep));
            if (got <= 0) {
                return false;
            }
            arrived += got;
        }
        return true;
    };
    // The magic is looked at only when the header has arrived. Anything that is not a container is
    // read to its end and returned as it is, and the view covers what really arrived, which can be
    // less than `size`.
    if (!readHere(std::min(size, headerBytes)) || !isEncryptedBlob(QByteArrayView(bytes, size))) {
        readHere(size);
        return QByteArrayView(bytes, arrived);
    }
    // Checked before the rest is read, so a large file of another key costs no more than its
    // header.
    if (QByteArrayView(bytes + 4, 4) != QByteArrayView(keyId_)) {
        return std::nullopt;  // made under another key
    }
    if (size < kReadAlongside) {
        return readHere(size) ? openInPlace(bytes, size) : std::nullopt;
    }

    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              &EVP_CIPHER_CTX_free);
    bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, aes_gcm::nonceBytes, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key_.constData()),
                           reinterpret_cast<const unsigned char*>(bytes + 8)) == 1;
    // The tag at the end is not ciphertext and must not go through the decrypting; it is needed
    // only for the final check.
    const qsizetype textEnd = size - tagBytes;
    std::mutex mutex;
    std::condition_variable moved;
    qsizetype ready = arrived;  // under `mutex`
    bool readingEnded = false;
    std::exception_ptr readError;
    // The reading first: where no second thread starts, it runs to the end before the
    // decrypting does.
    onWorkers(2, [&](std::size_t worker) {
        if (worker == 0) {
            try {
                for (qsizetype at = arrived; at < size;) {
                    const qsizetype got = read(bytes + at, std::min(size - at, kStep));
                    if (got <= 0) {
                        break;
                    }
                    at += got;
                    // The lock is taken after the read and released at the end of each round, so
                    // the other worker is not blocked while bytes are being read.
                    const std::lock_guard lock(mutex);
                    ready = at;
                    moved.notify_one();
                }
            } catch (...) {
                readError = std::current_exception();
            }
            const std::lock_guard lock(mutex);
            // Set after a short read or an exception as well, since the decrypting side would
            // otherwise never wake.
            readingEnded = true;
            moved.notify_one();
            return;
        }
        auto* text = reinterpret_cast<unsigned char*>(bytes);
        for (qsizetype done = headerBytes; ok && done < textEnd;) {
            std::unique_lock lock(mutex);
            moved.wait(lock, [&] { return std::min(ready, textEnd) > done || readingEnded; });
            // Capped at `textEnd` because the last read usually brings the tag along.
            const qsizetype upTo = std::min(ready, textEnd);
            lock.unlock();
            if (upTo == done) {
                return;  // the bytes ended short
            }
            for (; ok && done < upTo;) {
                const int step = int(std::min(upTo - done, kStep));
                int written = 0;
                ok = EVP_DecryptUpdate(ctx.get(), text + done, &written, text + done, step) == 1 &&
                     written == step;
                done += step;
            }
        }
    });
    // Comes before the checks below, so that a failed read is reported as such and not as a
    // damaged container.
    if (readError) {
        std::rethrow_exception(readError);
    }
    int finalLength = 0;
    // Both workers are done, so `ready` is read without the lock. It must equal `size` before the
    // tag is used, as the tag is the last part to arrive. The decrypted text is unproven until the
    // final call accepts the tag, so no view of it is returned earlier.
    if (!ok || ready != size ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagBytes, bytes + textEnd) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), nullptr, &finalLength) != 1) {
        return std::nullopt;
    }
    return QByteArrayView(bytes + headerBytes, size - overhead);
}

// The Sealer holds its own copies of key and id, so it goes on working on other threads and after
// the cipher is gone.
QCoro::Task<BoardCipher::Sealer> BoardCipher::sealer() {
    co_await ensureCipherReady();
    Sealer sealer;
    sealer.key_ = key_;
    sealer.keyId_ = keyId_;
    co_return sealer;
}

QCoro::Task<> BoardCipher::resaveBoardKey() {
    if (!hasKey() || pendingResave_) {
        co_return;
    }
    auto pending = pendingResave_ = std::make_shared<Pending>();
    const LifeWatch alive = life_.watch();
    // Taken before the first wait, while the key is certain to be there.
    const QString text = QString::fromLatin1(key_.toBase64());
    try {
        const std::optional<QString> stored = co_await store_.read(keyEntry());
        // Only a missing or empty entry is filled in; a different value in the store is left
        // alone.
        if (alive && (!stored || stored->isEmpty())) {
            co_await store_.write(keyEntry(), text);
        }
    } catch (...) {
        // The next tick tries again.
    }
    if (!alive) {
        finish(pending, nullptr);
        co_return;
    }
    // Cleared before finish(), so that a waiter in idle() does not find the finished resave still
    // pending.
    pendingResave_.reset();
    finish(pending, nullptr);
}

QCoro::Task<> BoardCipher::idle() {
    const LifeWatch alive = life_.watch();
    // Loops because another load or resave may have begun by the time one has ended. `alive` is
    // asked first: after the cipher's end the two members must not be read.
    while (alive && (pendingLoad_ || pendingResave_)) {
        const std::shared_ptr<Pending> pending = pendingLoad_ ? pendingLoad_ : pendingResave_;
        co_await PendingAwaiter{pending.get()};
    }
}

// Looks at the folder itself and not at its subfolders.
bool folderHoldsEncryptedBoards(const QString& folder) {
    QDirIterator it(folder, {QStringLiteral("*.whiteboard.json")}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.fileName().endsWith(QStringLiteral(".whiteboard.json"))) {
            continue;  // the filter ignores letter case on some platforms
        }
        // The first 36 bytes are enough, as the check needs only the minimum length and the magic;
        // large boards are not read in full.
        if (file.open(QIODevice::ReadOnly) && BoardCipher::isEncryptedBlob(file.read(36))) {
            return true;
        }
    }
    return false;
}

}  // namespace velnor
