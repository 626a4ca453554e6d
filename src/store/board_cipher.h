#pragma once

#include "base/life_token.h"
#include "base/timer.h"
#include "platform/secure_storage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace velnor {

// The board key could not be loaded, or a container could not be made. Its text never
// holds the key.
class CipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Secure storage did not give the board key: it refused or failed, the stored key is
// unreadable, or the entry is missing while encrypted boards exist.
class BoardKeyError : public CipherError {
public:
    using CipherError::CipherError;
};

// Encryption at rest for board files, thumbnails and picture assets: AES-256-GCM under one
// board key kept in secure storage. A container is
//   "VLN1" | key id (first 4 bytes of SHA-256 of the key) | 12-byte nonce | ciphertext | tag
// and is always 36 bytes longer than the plain bytes.
//
// The key is loaded on first need and kept for the life of the object; callers that arrive
// while it loads share the one load. A new key is made only when the entry is reported as
// not found and no encrypted board exists yet; any other failure fails the load, so a
// locked or broken keyring never replaces the key that opens the user's boards. While the
// key is held, a periodic re-save puts the entry back if something deleted it. A load still
// waiting on secure storage when the object goes ends with a CipherError for its waiters.
// UI thread only.
class BoardCipher {
public:
    struct Options {
        std::chrono::milliseconds resaveInterval{15000};
        // True when the data folder already holds encrypted boards; a missing key entry must
        // then not be replaced by a new key. Empty: look in appDataDir().
        std::function<bool()> encryptedBoardsExist;
    };

    BoardCipher(const SecretStore& store, TimerSource& timers, Options options);
    ~BoardCipher();
    BoardCipher(const BoardCipher&) = delete;
    BoardCipher& operator=(const BoardCipher&) = delete;

    static constexpr qsizetype overhead = 36;
    // Where the plain bytes lie in a container sealed in place: after the magic, key id and
    // nonce, and before the tag.
    static constexpr qsizetype headerBytes = 20;
    static constexpr qsizetype tagBytes = 16;
    // At least 36 bytes starting with "VLN1"; nothing else is checked.
    static bool isEncryptedBlob(QByteArrayView bytes);

    // Completes once the key is loaded; throws BoardKeyError when the load fails.
    QCoro::Task<> ensureCipherReady();
    // A container of `plain` under the key with a fresh nonce. Throws CipherError; never
    // hands back the plain bytes.
    QCoro::Task<QByteArray> encryptBlob(QByteArray plain);
    // The plain bytes; `bytes` unchanged when it is not a container (no key load then);
    // nothing when it is a container that cannot be opened.
    QCoro::Task<std::optional<QByteArray>> decryptBlob(QByteArray bytes);

    bool hasKey() const { return !key_.isEmpty(); }
    // True from a failed key load until a later one succeeds.
    bool keyUnavailable() const { return keyUnavailable_; }

    // The loaded key, for sealing and opening containers on a worker thread: a copy that
    // any thread may use.
    class Sealer {
    public:
        QByteArray seal(QByteArrayView plain) const;
        // As seal, where the bytes lie: `container` holds overhead + plainSize bytes, the
        // plain bytes at [headerBytes, headerBytes + plainSize), and becomes the container.
        // `sealed(n)` is told, in growing steps and last with the whole size, that the first
        // n bytes are final. Throws CipherError.
        void sealInPlace(char* container, qsizetype plainSize,
                         const std::function<void(qsizetype)>& sealed = {}) const;
        // sealInPlace, then the container written and flushed to the temporary file `tmp` as
        // writeTemporaryFile does; a large one is written part by part while the rest is
        // sealed. Throws CipherError when sealing fails and FileError when writing does;
        // `tmp` is removed then.
        void sealToFile(char* container, qsizetype plainSize, const QString& tmp) const;
        // As decryptBlob: `bytes` unchanged when not a container, nothing when it is one
        // made under another key or damaged.
        std::optional<QByteArray> open(const QByteArray& bytes) const;
        // As open, decrypting where the bytes lie: the plain bytes, inside `bytes`. A
        // container that cannot be opened leaves them in an unspecified state.
        std::optional<QByteArrayView> openInPlace(char* bytes, qsizetype size) const;
        // As openInPlace, for `size` bytes still to arrive in `bytes`: `read(to, most)` puts
        // up to `most` of them at `to` and returns how many (0 at the end; it may throw), in
        // order. A large container is read on a second thread and decrypted here as it
        // arrives; its bytes are handed back only once it is authenticated whole. Not a
        // container: its bytes as far as they go. A container shorter than `size`: nothing.
        std::optional<QByteArrayView> openAsRead(
            char* bytes, qsizetype size,
            const std::function<qsizetype(char* to, qsizetype most)>& read) const;

    private:
        friend class BoardCipher;
        QByteArray key_;
        QByteArray keyId_;
    };
    // Loads the key first; throws CipherError when that fails.
    QCoro::Task<Sealer> sealer();
    // Completes when no key load and no re-save is running (for orderly shutdown and tests).
    QCoro::Task<> idle();

    // What the re-save timer runs: writes the key back when its entry is missing or empty.
    // Failures are ignored; the next tick tries again.
    QCoro::Task<> resaveBoardKey();

private:
    struct Pending {
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    // Holds a plain pointer: the awaiting coroutine keeps the Pending alive, and g++ 12
    // mishandles awaiters with non-trivial members in co_await expressions.
    struct PendingAwaiter {
        Pending* pending;
        bool await_ready() const noexcept { return pending->done; }
        void await_suspend(std::coroutine_handle<> h) { pending->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };
    static void finish(const std::shared_ptr<Pending>& pending, std::exception_ptr error);

    QCoro::Task<> runLoad(std::shared_ptr<Pending> pending);
    QCoro::Task<> loadBoardKey();
    void adoptKey(QByteArray key);

    const SecretStore& store_;
    Options options_;
    Timer resaveTimer_;
    QByteArray key_;
    QByteArray keyId_;
    std::shared_ptr<Pending> pendingLoad_;
    std::shared_ptr<Pending> pendingResave_;
    bool keyUnavailable_ = false;
    LifeToken life_;
};

// True when `folder` holds a board file (".whiteboard.json") that is a container.
bool folderHoldsEncryptedBoards(const QString& folder);

}  // namespace velnor
