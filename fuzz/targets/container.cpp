// The opener of encrypted board files, thumbnails and assets, fed a file's bytes: every way
// of opening them (a copy, in place, as they are read, through the cipher) gives the same
// answer, a board file opens to the board its plain text reads as, and what is sealed opens
// back to the same bytes while any change to the container opens to nothing.
#include "fuzz_target.h"

#include "model/board_json.h"
#include "store/board_cipher.h"
#include "store/board_store.h"

#include <QCoroTask>

#include <cstring>

namespace velnor::fuzz::container {

// The board key of these runs: counting bytes, which guard nothing. The seed containers are
// sealed under it.
QByteArray testKey() {
    QByteArray key(32, Qt::Uninitialized);
    for (int i = 0; i < key.size(); ++i) {
        key[i] = char(i);
    }
    return key;
}

// A keyring that holds the test key and keeps nothing written to it.
class TestKeyStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString) const override {
        co_return QString::fromLatin1(testKey().toBase64());
    }
    QCoro::Task<> write(QString, QString) const override { co_return; }
    QCoro::Task<> remove(QString) const override { co_return; }
};

// The cipher's periodic re-save of its key never runs here: no timer is left behind.
class NoTimers final : public TimerSource {
public:
    TimerHandle schedule(std::chrono::milliseconds, std::function<void()>) override {
        return TimerHandle();
    }
};

// The result of a task that the in-memory keyring lets finish at once.
template <typename T>
T finished(QCoro::Task<T> task) {
    std::optional<T> result;
    [](QCoro::Task<T> running, std::optional<T>& out) -> QCoro::Task<> {
        out = co_await std::move(running);
    }(std::move(task), result);
    VELNOR_FUZZ_CHECK(result.has_value());
    return std::move(*result);
}

BoardCipher& cipher() {
    static const TestKeyStore store;
    static NoTimers timers;
    static BoardCipher cipher(store, timers, {std::chrono::milliseconds(15000), [] {
                                                  return true;  // never make a key of its own
                                              }});
    return cipher;
}

const BoardCipher::Sealer& sealer() {
    static const BoardCipher::Sealer sealer = finished(cipher().sealer());
    return sealer;
}

// The bytes as the board store reads a file: with room for the reader after them.
BoardFileBytes fileBytes(QByteArrayView bytes) {
    BoardFileBytes file{LargeBuffer(std::size_t(bytes.size()) + boardJsonPadding), bytes.size()};
    std::memcpy(file.data(), bytes.data(), std::size_t(bytes.size()));
    std::memset(file.data() + bytes.size(), 0, boardJsonPadding);
    return file;
}

std::optional<QByteArray> openedInPlace(QByteArrayView bytes) {
    QByteArray copy = bytes.toByteArray();
    const std::optional<QByteArrayView> plain = sealer().openInPlace(copy.data(), copy.size());
    return plain ? std::optional(plain->toByteArray()) : std::nullopt;
}

// Read 1 to 7 bytes at a time: every boundary between header, text and tag is crossed.
std::optional<QByteArray> openedAsRead(QByteArrayView bytes) {
    QByteArray into(bytes.size(), Qt::Uninitialized);
    qsizetype at = 0;
    int reads = 0;
    const std::optional<QByteArrayView> plain =
        sealer().openAsRead(into.data(), into.size(), [&](char* to, qsizetype most) {
            const qsizetype n = std::min({most, bytes.size() - at, qsizetype(1 + reads++ % 7)});
            std::memcpy(to, bytes.data() + at, std::size_t(n));
            at += n;
            return n;
        });
    return plain ? std::optional(plain->toByteArray()) : std::nullopt;
}

std::optional<QByteArray> boardText(const std::optional<BoardDocument>& board) {
    return board ? std::optional(boardToJson(*board)) : std::nullopt;
}

// The board file's board, as the store opens it, against its plain bytes read on their own.
void expectBoardAsPlain(QByteArrayView file, const std::optional<QByteArray>& plain) {
    BoardFileBytes bytes = fileBytes(file);
    const std::optional<BoardDocument> board = openBoardFileBytes(bytes, sealer());
    VELNOR_FUZZ_CHECK(boardText(board) ==
                      boardText(plain ? tryBoardFromJson(*plain) : std::optional<BoardDocument>()));
}

// A byte of the container, chosen by the bytes, changed.
void expectAlteredRefused(const QByteArray& sealed, QByteArrayView plain) {
    const std::size_t hash = qHash(plain);
    // Past the magic: a changed magic is no container, and such bytes open as they are.
    QByteArray altered = sealed;
    const qsizetype at = 4 + qsizetype(hash % std::size_t(altered.size() - 4));
    altered[at] = char(altered[at] ^ (1 << (hash / 7 % 8)));
    VELNOR_FUZZ_CHECK(!sealer().open(altered).has_value());
    const QByteArray cut = sealed.chopped(1);
    if (BoardCipher::isEncryptedBlob(cut)) {
        VELNOR_FUZZ_CHECK(!sealer().open(cut).has_value());
    }
}

}  // namespace velnor::fuzz::container

VELNOR_FUZZ_TARGET(container) {
    using velnor::BoardCipher;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // Opening: one answer whichever way the bytes are opened.
    const std::optional<QByteArray> opened = sealer().open(bytes);
    if (!BoardCipher::isEncryptedBlob(bytes)) {
        VELNOR_FUZZ_CHECK(opened == bytes);
    } else if (opened) {
        VELNOR_FUZZ_CHECK(opened->size() == bytes.size() - BoardCipher::overhead);
    }
    VELNOR_FUZZ_CHECK(openedInPlace(bytes) == opened);
    VELNOR_FUZZ_CHECK(openedAsRead(bytes) == opened);
    VELNOR_FUZZ_CHECK(finished(cipher().decryptBlob(bytes)) == opened);
    expectBoardAsPlain(bytes, opened);

    // Sealing: the bytes come back, and only from the container as sealed.
    const QByteArray sealed = sealer().seal(bytes);
    VELNOR_FUZZ_CHECK(sealed.size() == bytes.size() + BoardCipher::overhead);
    VELNOR_FUZZ_CHECK(sealer().open(sealed) == bytes);
    QByteArray inPlace(sealed.size(), Qt::Uninitialized);
    std::memcpy(inPlace.data() + BoardCipher::headerBytes, bytes.constData(), size);
    sealer().sealInPlace(inPlace.data(), bytes.size());
    VELNOR_FUZZ_CHECK(openedAsRead(inPlace) == bytes);
    expectAlteredRefused(sealed, bytes);
    expectBoardAsPlain(sealed, bytes);
}
