// Runs against the real secret store of the test session.
#include "store/board_cipher.h"

#include "base/file_io.h"
#include "store/secret_stores.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::CountingStore;
using test::runSync;

// A cipher over its own keyring entry (one service per test), with manual timers.
class BoardCipherTest : public ::testing::Test {
protected:
    // Clears a key that an aborted run may have left. Going to the underlying store keeps this out
    // of the counts in store_.
    void SetUp() override { runSync(store_.real().remove(test::kKeyEntry)); }
    // The cipher has to come to rest first, or a key check still running could write the entry
    // back after its removal.
    void TearDown() override {
        runSync(cipher_.idle());
        runSync(store_.real().remove(test::kKeyEntry));
    }

    // The entry holds the key as base64 text. A missing entry gives an empty array, so a size
    // check fails cleanly.
    QByteArray storedKey() {
        const auto text = runSync(store_.real().read(test::kKeyEntry));
        return text ? QByteArray::fromBase64(text->toLatin1()) : QByteArray();
    }
    std::optional<QByteArray> decrypt(const QByteArray& bytes) {
        return runSync(cipher_.decryptBlob(bytes));
    }

    // The test's name is part of the service name, so no two tests in this fixture share a key.
    CountingStore store_{
        test::testSecureStorageService() + QStringLiteral("-") +
        QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name())};
    test::ManualClock clock_;
    test::ManualTimerSource timers_{clock_};
    bool encryptedBoardsExist_ = false;
    // Declared last, because it uses the store, the timers and the flag above and must be
    // destroyed before them. The 15 s is the delay after which the key entry is checked again, and
    // the callback reads the flag when asked, so a test can change it midway.
    BoardCipher cipher_{store_, timers_,
                        BoardCipher::Options{15s, [this] { return encryptedBoardsExist_; }}};
};

// AES-256-GCM decryption written out independently of the code under test.
std::optional<QByteArray> openSslDecrypt(const QByteArray& key, const QByteArray& container) {
    // The header is 4 bytes of magic, 4 of key id and 12 of nonce, 20 in all. With the 16-byte tag
    // at the end that makes the 36 taken off for the body.
    const QByteArray nonce = container.mid(8, 12);
    const QByteArray body = container.mid(20, container.size() - 36);
    QByteArray tag = container.right(16);
    QByteArray plain(body.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    // The chain stops at the first step that fails. 12 bytes is OpenSSL's default nonce length for
    // GCM, so none is set. The tag has to be given before the final call, because that call is
    // what compares it; the plain bytes are returned just when it matches.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                                 reinterpret_cast<const unsigned char*>(key.constData()),
                                 reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n,
                                reinterpret_cast<const unsigned char*>(body.constData()),
                                int(body.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx, nullptr, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? std::optional(plain) : std::nullopt;
}

// The first four bytes of the digest, which is what the container carries as its key id.
QByteArray sha256Prefix(const QByteArray& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), md, &length, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(md), 4);
}

TEST_F(BoardCipherTest, TheContainerIsMagicKeyIdNonceCiphertextTag) {
    const QByteArray plain = QByteArrayLiteral("{\"version\":5,\"title\":\"سبورة\"}");
    const QByteArray container = runSync(cipher_.encryptBlob(plain));

    const QByteArray key = storedKey();
    ASSERT_EQ(key.size(), 32) << "the first encryption stores a new key";
    // 32 bytes in base64 are 11 groups of 4 characters, padding included: 44.
    EXPECT_EQ(runSync(store_.real().read(test::kKeyEntry))->size(), 44);
    EXPECT_EQ(container.size(), plain.size() + 36);
    EXPECT_EQ(container.left(4), "VLN1");
    EXPECT_EQ(container.mid(4, 4), sha256Prefix(key));
    EXPECT_EQ(openSslDecrypt(key, container), plain);

    const QByteArray again = runSync(cipher_.encryptBlob(plain));
    EXPECT_NE(again, container) << "every encryption uses a fresh nonce";
    EXPECT_EQ(decrypt(again), plain);
    EXPECT_EQ(decrypt(container), plain);

    // An empty input still makes a full header and tag, and opens to an empty array, which is
    // different from the nullopt of a failed opening.
    const QByteArray empty = runSync(cipher_.encryptBlob(QByteArray()));
    EXPECT_EQ(empty.size(), 36);
    EXPECT_EQ(decrypt(empty), QByteArray());
}

TEST_F(BoardCipherTest, AlteredOrForeignContainersOpenToNothing) {
    // 100 bytes make a container of 136: the ciphertext is bytes 20 to 119 and the tag 120 to 135,
    // so the indexes below hit one region each. The magic is not flipped, since bytes without it
    // count as plain and pass through.
    const QByteArray container = runSync(cipher_.encryptBlob(QByteArray(100, 'x')));
    struct Case {
        const char* name;
        int index;  // byte to flip
    };
    const Case cases[] = {{"key id", 4}, {"nonce", 10}, {"ciphertext", 50}, {"tag", 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray altered = container;
        altered[c.index] = char(altered[c.index] ^ 0x01);
        EXPECT_EQ(decrypt(altered), std::nullopt);
    }
    EXPECT_EQ(decrypt(container.chopped(1)), std::nullopt);

    // Another installation's key.
    CountingStore otherStore(store_.real().service() + QStringLiteral("-other"));
    // With a store of its own this cipher makes a different key, so its containers carry an id
    // that cipher_ does not know.
    BoardCipher other(otherStore, timers_, {});
    const QByteArray foreign = runSync(other.encryptBlob(QByteArray(100, 'x')));
    EXPECT_EQ(decrypt(foreign), std::nullopt);
    runSync(other.idle());
    runSync(otherStore.real().remove(test::kKeyEntry));
}

TEST_F(BoardCipherTest, OpeningInPlaceGivesWhatOpeningACopyGives) {
    // Getting the sealer waits for the key; after that, sealing and opening are plain calls that
    // need no runSync().
    const BoardCipher::Sealer sealer = runSync(cipher_.sealer());
    const QByteArray container = sealer.seal(QByteArray(5000, 'x') + "سبورة");
    CountingStore otherStore(store_.real().service() + QStringLiteral("-other"));
    BoardCipher other(otherStore, timers_, {});
    const QByteArray foreign = runSync(other.encryptBlob(QByteArray(100, 'x')));
    runSync(other.idle());
    runSync(otherStore.real().remove(test::kKeyEntry));

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Case> cases = {{"container", container},
                               {"empty container", sealer.seal(QByteArray())},
                               {"foreign", foreign},
                               {"cut short", container.chopped(1)},
                               {"plain", QByteArrayLiteral("{\"id\":\"b1\"}")},
                               {"nothing", QByteArray()}};
    // One changed byte each in the key id, the nonce, the ciphertext and the tag.
    for (const int at : {4, 10, 50, int(container.size()) - 1}) {
        QByteArray altered = container;
        altered[at] = char(altered[at] ^ 0x01);
        cases.push_back({"altered", altered});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening in place overwrites its input. The non-const data() call detaches this copy, so
        // the bytes in the case stay intact.
        QByteArray bytes = c.bytes;
        // The expectation comes from open() itself, so this test checks that the two ways agree,
        // not which cases succeed.
        const std::optional<QByteArray> expected = sealer.open(c.bytes);
        const std::optional<QByteArrayView> plain = sealer.openInPlace(bytes.data(), bytes.size());
        ASSERT_EQ(plain.has_value(), expected.has_value());
        if (plain) {
            EXPECT_EQ(plain->toByteArray(), *expected);
            // Inside the bytes given, so the room after them is room after the plain bytes.
            EXPECT_GE(plain->data(), bytes.constData());
            EXPECT_LE(plain->data() + plain->size(), bytes.constData() + bytes.size());
        }
    }
}

// Sealing where the bytes lie, and sealing to a file part by part, make the container of
// the format: sizes around the steps sealing reports and around the size from which the
// file is written alongside the sealing.
TEST_F(BoardCipherTest, SealingInPlaceOrToAFileMakesTheContainer) {
    const BoardCipher::Sealer sealer = runSync(cipher_.sealer());
    const QByteArray key = storedKey();
    QTemporaryDir dir;
    const QString tmp = dir.filePath(QStringLiteral("b.whiteboard.json.tmp"));
    const QByteArray arabic = QByteArrayLiteral("سبورة {\"x\":1.5}");
    constexpr qsizetype mb = qsizetype(1) << 20;
    // With the 36 bytes of overhead, 8 MB - 37 and 8 MB - 36 make containers one byte below 8 MB
    // and exactly 8 MB.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), 4 * mb - 1, 4 * mb + 1, 8 * mb - 37,
                                 8 * mb - 36, 12 * mb + 5}) {
        SCOPED_TRACE(size);
        // Repeats the text at least once too often and cuts it to size. The cut may split a UTF-8
        // character, which does not matter to a cipher working on bytes.
        QByteArray plain = arabic.repeated(size / arabic.size() + 1).left(size);
        // The caller provides the room: plain bytes sit between space for the header and space for
        // the tag, and the size passed on is that of the plain bytes alone.
        const auto framed = [&] {
            return QByteArray(BoardCipher::headerBytes, '\0') + plain +
                   QByteArray(BoardCipher::tagBytes, '\0');
        };
        QByteArray container = framed();
        std::vector<qsizetype> steps;
        sealer.sealInPlace(container.data(), size, [&](qsizetype n) { steps.push_back(n); });
        EXPECT_EQ(container.left(4), "VLN1");
        EXPECT_EQ(container.mid(4, 4), sha256Prefix(key));
        EXPECT_EQ(openSslDecrypt(key, container), plain);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), container.size());
        // Searches for a neighbouring pair that does not grow, so reaching the end means each step
        // reports more bytes than the one before. The reports are running totals, the last being
        // the whole container.
        EXPECT_TRUE(std::adjacent_find(steps.begin(), steps.end(), std::greater_equal<>()) ==
                    steps.end())
            << "steps grow";

        QByteArray toFile = framed();
        sealer.sealToFile(toFile.data(), size, tmp);
        const QByteArray written = readFileBytes(tmp);
        // The buffer is sealed as well as the file, so both hold the same container. It differs
        // from the one above because the nonce is new.
        EXPECT_EQ(written, toFile);
        EXPECT_NE(written, container) << "a fresh nonce";
        EXPECT_EQ(openSslDecrypt(key, written), plain);
    }
}

TEST_F(BoardCipherTest, ASealedFileThatCannotBeWrittenFailsAndLeavesNothing) {
    const BoardCipher::Sealer sealer = runSync(cipher_.sealer());
    QTemporaryDir dir;
    // A folder in the way of the file, small and large enough to be written alongside.
    const QString tmp = dir.filePath(QStringLiteral("b.whiteboard.json.tmp"));
    // A folder under the file's name makes opening it for writing fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("b.whiteboard.json.tmp")));
    for (const qsizetype size : {qsizetype(100), qsizetype(20) << 20}) {
        SCOPED_TRACE(size);
        QByteArray container(size + BoardCipher::overhead, 'x');
        EXPECT_THROW(sealer.sealToFile(container.data(), size, tmp), FileError);
        // Cleaning up after the failure must not remove what was there before the call.
        EXPECT_TRUE(QFileInfo(tmp).isDir());
    }
    // Here the parent folder does not exist, and the container is of the large size, so the error
    // has to reach the caller from the writing done alongside.
    const QString missing = dir.filePath(QStringLiteral("gone/b.whiteboard.json.tmp"));
    QByteArray container((qsizetype(20) << 20) + BoardCipher::overhead, 'x');
    EXPECT_THROW(
        sealer.sealToFile(container.data(), container.size() - BoardCipher::overhead, missing),
        FileError);
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(BoardCipherTest, PlainBytesPassUnchangedWithoutTouchingTheKeyring) {
    const QByteArray pdf = QByteArrayLiteral("%PDF-1.7\n...");
    // One byte less than the 36 of an empty container, so it passes as plain in spite of its
    // magic.
    const QByteArray shortMagic = QByteArray("VLN1") + QByteArray(31, 'a');  // 35 bytes
    const QByteArray legacyBoard = QByteArrayLiteral("{\"id\":\"b1\"}");
    for (const QByteArray& bytes : {pdf, shortMagic, legacyBoard, QByteArray()}) {
        EXPECT_EQ(decrypt(bytes), bytes);
    }
    // Whether bytes are a container is decided from the bytes alone, before a key is needed.
    EXPECT_EQ(store_.reads, 0);
    EXPECT_FALSE(cipher_.hasKey());
}

TEST_F(BoardCipherTest, ConcurrentCallersShareOneKeyLoad) {
    // QCoro tasks start running when created, so the five calls are under way together before the
    // first is waited for. If each made its own key, the later decryptions would fail.
    std::vector<QCoro::Task<QByteArray>> tasks;
    for (int i = 0; i < 5; ++i) {
        tasks.push_back(cipher_.encryptBlob(QByteArray::number(i)));
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(decrypt(runSync(std::move(tasks[i]))), QByteArray::number(i));
    }
    // One read that finds no entry, then one write of the new key.
    EXPECT_EQ(store_.reads, 1);
    EXPECT_EQ(store_.writes, 1);
}

TEST_F(BoardCipherTest, AVanishedKeyEntryIsWrittenBackWithTheSameValue) {
    runSync(cipher_.ensureCipherReady());
    const QString text = *runSync(store_.real().read(test::kKeyEntry));
    runSync(store_.real().remove(test::kKeyEntry));

    // One second short of the delay, so the entry must still be missing; the next second makes it
    // 15 and the key is written back. advance() sets off the check and idle() waits for it to
    // finish.
    timers_.advance(14s);
    runSync(cipher_.idle());
    EXPECT_EQ(runSync(store_.real().read(test::kKeyEntry)), std::nullopt);
    timers_.advance(1s);
    runSync(cipher_.idle());
    EXPECT_EQ(runSync(store_.real().read(test::kKeyEntry)), text);

    // A present entry is left alone.
    const int writes = store_.writes;
    timers_.advance(15s);
    runSync(cipher_.idle());
    EXPECT_EQ(store_.writes, writes);
}

TEST_F(BoardCipherTest, AnUnreadableStoredKeyFailsAndIsNeverReplaced) {
    // "AAAA" is valid base64 but decodes to 3 bytes instead of 32; the other two are not base64 at
    // all. Writing a new key over such an entry would give up whatever the old one had sealed, so
    // the text must stay as it is.
    for (const char16_t* stored : {u"AAAA", u"not base64 at all!", u"ключ"}) {
        SCOPED_TRACE(QString::fromUtf16(stored).toStdString());
        runSync(store_.real().write(test::kKeyEntry, QString::fromUtf16(stored)));
        EXPECT_THROW(runSync(cipher_.encryptBlob("x")), CipherError);
        EXPECT_EQ(runSync(store_.real().read(test::kKeyEntry)), QString::fromUtf16(stored));
        EXPECT_FALSE(cipher_.hasKey());
    }
}

TEST_F(BoardCipherTest, AMissingKeyIsNotReplacedWhileEncryptedBoardsExist) {
    // A new key could not open boards sealed with the lost one, so making one is refused while
    // such boards exist.
    encryptedBoardsExist_ = true;
    EXPECT_THROW(runSync(cipher_.encryptBlob("x")), CipherError);
    EXPECT_EQ(runSync(store_.real().read(test::kKeyEntry)), std::nullopt);
    EXPECT_EQ(store_.writes, 0);

    // The failed load is not remembered: once the boards are gone a key can be made.
    encryptedBoardsExist_ = false;
    // 1 byte plus the overhead of 36.
    EXPECT_EQ(runSync(cipher_.encryptBlob("x")).size(), 37);
}

TEST(BoardCipher, ABrokenKeyringFailsEveryEncryptionAndMakesNoKey) {
    test::BrokenStore broken;
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    BoardCipher cipher(broken, timers, {});
    EXPECT_THROW(runSync(cipher.encryptBlob("board")), CipherError);
    EXPECT_THROW(runSync(cipher.ensureCipherReady()), CipherError);
    EXPECT_EQ(broken.calls, 2) << "each attempt reads once and never tries to write a new key";
    // 44 bytes with the magic count as a container. Without a key it opens to nothing instead of
    // throwing, unlike encryption, while plain bytes still pass through.
    EXPECT_EQ(runSync(cipher.decryptBlob(QByteArray("VLN1") + QByteArray(40, 'x'))), std::nullopt);
    EXPECT_EQ(runSync(cipher.decryptBlob("plain")), QByteArray("plain"));
}

TEST(BoardCipher, EncryptedBoardsAreFoundByTheirMagic) {
    QTemporaryDir dir;
    test::writeFile(dir.filePath(QStringLiteral("a.whiteboard.json")), "{\"id\":\"a\"}");
    // Has the magic but is not a board file, so it must not count.
    test::writeFile(dir.filePath(QStringLiteral("b.thumb.png")), "VLN1" + QByteArray(40, 'x'));
    EXPECT_FALSE(folderHoldsEncryptedBoards(dir.path()));
    test::writeFile(dir.filePath(QStringLiteral("c.whiteboard.json")),
                    "VLN1" + QByteArray(40, 'x'));
    EXPECT_TRUE(folderHoldsEncryptedBoards(dir.path()));
}

}  // namespace
}  // namespace velnor
