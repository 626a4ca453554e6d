// The share sender over real sockets. Cases that listen run only inside a network namespace
// of their own (tests/support/net_namespace.sh), where 192.168.77.1 is the one private
// address; outside it they skip, so nothing binds to the machine's own interfaces.
#include "library/lan_share_sender.h"
#include "library/board_package.h"
#include "library/qr_code.h"
#include "library/share_board_dialog.h"

#include "base/detach.h"
#include "platform/secure_storage.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "ui/snack_bar_host.h"

#include "support/manual_time.h"
#include "support/net_namespace.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <openssl/evp.h>

namespace velnor {
namespace {

QList<QHostAddress> hosts(std::initializer_list<const char*> texts) {
    QList<QHostAddress> list;
    for (const char* text : texts) {
        list.append(QHostAddress(QString::fromLatin1(text)));
    }
    return list;
}

TEST(LanShare, PickLocalIpv4PrefersHomeRangeAndSkipsEverythingElse) {
    struct Case {
        QList<QHostAddress> addresses;
        const char* expected;  // nullptr: nothing
    };
    // The first row shows that the 192.168 range wins over an address listed earlier, and the row
    // with two such addresses shows that the first of them is taken. 172.15 and 172.32 lie just
    // outside 172.16 to 172.31. A 169.254 address is not offered here, although the receiver
    // accepts one in a link.
    const std::vector<Case> cases = {
        {hosts({"10.0.0.5", "192.168.1.20"}), "192.168.1.20"},
        {hosts({"172.15.0.1", "169.254.3.4"}), nullptr},
        {hosts({"172.16.0.1"}), "172.16.0.1"},
        {hosts({"172.31.255.254"}), "172.31.255.254"},
        {hosts({"172.32.0.1"}), nullptr},
        {hosts({"127.0.0.1", "8.8.8.8"}), nullptr},
        {hosts({"127.0.0.1", "172.20.1.1", "10.1.1.1"}), "172.20.1.1"},
        {hosts({"192.168.0.9", "192.168.5.5"}), "192.168.0.9"},
        {{}, nullptr},
    };
    for (const Case& c : cases) {
        const auto picked = pickLocalIpv4(c.addresses);
        if (c.expected) {
            // Must stop the test here, since the next line reads the value.
            ASSERT_TRUE(picked.has_value()) << c.expected;
            EXPECT_EQ(picked->toString(), QString::fromLatin1(c.expected));
        } else {
            EXPECT_FALSE(picked.has_value()) << (picked ? picked->toString().toStdString() : "");
        }
    }
}

TEST(LanShare, PairingCodesUseTheAlphabetAndDiffer) {
    // The letters without "l" and "o" plus the digits 2 to 9 make 32 characters. The receiver
    // refuses a code outside this set, so both sides have to change together.
    const QRegularExpression shape(QStringLiteral("^[a-km-np-z2-9]{12}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString code = makePairingCode();
        ASSERT_TRUE(shape.match(code).hasMatch()) << code.toStdString();
        seen.insert(code);
    }
    // Twelve characters out of 32 give 2^60 codes, so a repeat among 200 means a broken source of
    // randomness and not bad luck.
    EXPECT_EQ(seen.size(), 200);
}

TEST(LanShare, NoPrivateAddressIsTheNoWifiError) {
    LanShareOptions options;
    // The list is supplied by the test, so the outcome does not depend on the machine's network,
    // and with no usable address nothing is bound.
    options.addresses = [] { return hosts({"127.0.0.1", "169.254.1.1"}); };
    try {
        (void)prepareLanShare("payload", options);
        FAIL() << "no error";
    } catch (const ShareError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("لا توجد شبكة واي فاي متصلة. اتصل بالشبكة نفسها التي "
                                 "يستخدمها الجهاز الآخر ثم حاول مجدداً."));
    }
}

// A window with a snack bar, the dialog's results and the dialog found in it.
struct ShareWindow {
    // The snack bar and the dialog run on real Qt timers; only the LAN options can carry manual
    // ones. `window` is declared before `snacks`, since the host needs it when built and must go
    // before it.
    ShareWindow() : snacks(&window, qtTimerSource()) {
        window.resize(800, 900);
        window.show();
    }
    // Looked up afresh on each call and null when no dialog is there, so callers wait for it first
    // and drop the pointer once it may have closed.
    ShareBoardDialog* dialog() const { return window.findChild<ShareBoardDialog*>(); }
    std::optional<QString> snack() { return snacks.messages().current(); }
    void share(std::function<QCoro::Task<bool>()> save, SharePayloadBuilder build,
               ShareDialogOptions options) {
        // Everything the coroutine needs is passed as a parameter and so lives in its frame;
        // captures would be lost with the temporary lambda. It runs detached and writes through
        // `self`, so a test has to wait for `finished` before its window goes out of scope.
        detach([](ShareWindow* self, std::function<QCoro::Task<bool>()> save,
                  SharePayloadBuilder build, ShareDialogOptions options) -> QCoro::Task<> {
            co_await shareCurrentBoard(&self->window, std::move(save), std::move(build),
                                       qtTimerSource(), std::move(options));
            self->finished = true;
        }(this, std::move(save), std::move(build), std::move(options)));
    }
    void pressClose() {
        for (QPushButton* button : dialog()->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("إغلاق")) {
                // Returns straight after the click, because closing may delete the buttons this
                // list points to.
                button->click();
                return;
            }
        }
        ADD_FAILURE() << "no close button";
    }

    QWidget window;
    SnackBarHost snacks;
    bool finished = false;
};

QCoro::Task<bool> saved() {
    co_return true;
}
QCoro::Task<bool> saveFailed() {
    co_return false;
}
SharePayloadBuilder payloadOf(QByteArray bytes) {
    // The coroutine reads `bytes` from the lambda object, which must therefore still exist while
    // it runs. That holds because the body never suspends: QCoro starts it at once, and the value
    // is in the task when the call returns.
    return [bytes]() -> QCoro::Task<QByteArray> { co_return bytes; };
}

TEST(ShareDialog, FailuresShowTheirTextUntilClosed) {
    struct Case {
        const char* name;
        SharePayloadBuilder build;
        QString text;
    };
    const std::vector<Case> cases = {
        {"no private address", payloadOf("board"),
         QStringLiteral("لا توجد شبكة واي فاي متصلة. اتصل بالشبكة نفسها التي يستخدمها الجهاز "
                        "الآخر ثم حاول مجدداً.")},
        {"the builder fails",
         []() -> QCoro::Task<QByteArray> {
             throw std::runtime_error("disk");
             // Never reached, but it makes the lambda a coroutine. Without it the exception would
             // leave the call itself instead of being kept in the task until it is awaited.
             co_return QByteArray();
         },
         QStringLiteral("تعذر تجهيز المشاركة.")},
        {"the board is too large to package",
         []() -> QCoro::Task<QByteArray> {
             // This error's own text, with the board's title, reaches the user, while the "disk"
             // of the row above is replaced by a general message.
             throw BoardTooLargeError(QStringLiteral("Atlas"));
             co_return QByteArray();
         },
         QStringLiteral("السبورة «Atlas» أكبر من أن تُجهَّز في ملف واحد")},
    };
    for (const Case& c : cases) {
        ShareWindow window;
        ShareDialogOptions options;
        // With no address to offer, no row opens a port, so the test can run outside the
        // namespace.
        options.lan.addresses = [] { return QList<QHostAddress>(); };
        window.share(saved, c.build, options);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return window.dialog() &&
                       window.dialog()->state() == ShareBoardDialog::State::error;
            },
            test::kHangGuardMs))
            << c.name;
        EXPECT_EQ(window.dialog()->errorText(), c.text) << c.name;
        // In the error state there is no offer, so code that reads the dialog has to allow for
        // null.
        EXPECT_EQ(window.dialog()->offer(), nullptr);
        window.pressClose();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.finished; }, test::kHangGuardMs)) << c.name;
        // The dialog has already told the failure; closing it must not tell it again.
        EXPECT_FALSE(window.snack().has_value()) << c.name;
    }
}

TEST(ShareDialog, AFailedSaveOpensNoDialogAndSaysTheBoardStaysOpen) {
    ShareWindow window;
    bool built = false;
    window.share(saveFailed,
                 [&built]() -> QCoro::Task<QByteArray> {
                     built = true;
                     co_return QByteArray("board");
                 },
                 {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.finished; }, test::kHangGuardMs));
    EXPECT_EQ(window.dialog(), nullptr);
    // The save is awaited before anything else, so a board that could not be saved is not packaged
    // either.
    EXPECT_FALSE(built);
    EXPECT_EQ(window.snack(),
              std::optional(QStringLiteral("تعذر حفظ اللوحة. تبقى مفتوحة حتى لا تضيع تعديلاتك.")));
}

class LanShareNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        VELNOR_REQUIRE_NET_NAMESPACE();
        options.timers = &timers;
    }

    // The address list keeps its default here, so the offer finds the namespace's one private
    // address by itself, with its timers under the test's control.
    std::shared_ptr<ShareOffer> offer(const QByteArray& payload) {
        return prepareLanShare(payload, options);
    }

    // Connects, sends `bytes`, and gives all that arrives until the sender closes. The bound
    // only guards against a hang: a large frame under load takes what it takes.
    static QByteArray exchange(quint16 port, const QByteArray& bytes,
                               const std::function<void()>& whileOpen = {}) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QStringLiteral("192.168.77.1")), port);
        EXPECT_TRUE(socket.waitForConnected(60000));
        socket.write(bytes);
        socket.flush();
        // Runs after the bytes are handed over and before anything is read, while the connection
        // is still open: the place for a case to move the clock.
        if (whileOpen) {
            whileOpen();
        }
        QByteArray received;
        try {
            // A hang ends as an exception, which is swallowed so that the state check below
            // reports it and the caller still gets what had arrived.
            test::runUntil([&] {
                received += socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            });
        } catch (const std::runtime_error&) {
        }
        // Takes up bytes that came in after the last read in the loop.
        received += socket.readAll();
        EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
        return received;
    }

    // Runs the loop until the sender has taken a connection in: its own timer has started
    // beside the offer's lifetime.
    void waitForAcceptedConnection() {
        test::runUntil([&] { return timers.pending() == 2; });
    }

public:
    static bool refuses(quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QStringLiteral("192.168.77.1")), port);
        // A closed port on the namespace's own address refuses straight away; the minute is only a
        // bound.
        return !socket.waitForConnected(60000);
    }

    static QString codeOf(const QString& link) {
        // Split at "/", the link gives "velnor:", an empty part, "address:port" and "code#key", so
        // part 3 holds the code and the cut at "#" drops the key.
        return link.section(QLatin1Char('/'), 3).section(QLatin1Char('#'), 0, 0);
    }

    // Opens nonce | ciphertext | tag with OpenSSL directly, under the key from the link.
    static std::optional<QByteArray> decrypt(const QString& link, const QByteArray& sealed) {
        // Using OpenSSL here and not the app's own AES-GCM code means that an error shared by its
        // sealing and opening cannot hide. Text that is not base64url decodes to nothing and fails
        // the size check below.
        const QByteArray key = QByteArray::fromBase64(
            link.section(QLatin1Char('#'), 1).toLatin1(),
            QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        // 28 is the 12-byte nonce plus the 16-byte tag, the length of a sealed empty payload.
        // Anything shorter would make the sizes below negative.
        if (key.size() != 32 || sealed.size() < 28) {
            return std::nullopt;
        }
        QByteArray plain(sealed.size() - 28, '\0');
        // A copy, because OpenSSL takes the tag through a pointer that is not const.
        QByteArray tag = sealed.last(16);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int length = 0;
        const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
        const auto* iv = reinterpret_cast<const unsigned char*>(sealed.constData());
        // The order matters: the tag has to be set before the final call, which is where GCM
        // compares it. Until that succeeds, `plain` holds unverified bytes, so they are handed out
        // only if the whole chain did. A failed step skips the rest but still reaches the free
        // below.
        const bool ok =
            EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, k, iv) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &length,
                              reinterpret_cast<const unsigned char*>(sealed.constData() + 12),
                              int(plain.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, nullptr, &length) == 1;
        EVP_CIPHER_CTX_free(ctx);
        return ok ? std::optional(plain) : std::nullopt;
    }

    static void expectDelivers(ShareOffer& offer, const QByteArray& payload, const char* ending) {
        // The exchange returns only once the sender has closed, so the frame is complete and
        // nothing can follow it.
        const QByteArray frame = exchange(offer.port(), codeOf(offer.link()).toUtf8() + ending);
        ASSERT_GE(frame.size(), 8);
        const quint64 length = qFromBigEndian<quint64>(frame.constData());
        ASSERT_EQ(quint64(frame.size() - 8), length);
        // For "board" this is 5 + 28 = 33, in a frame of 41 bytes.
        EXPECT_EQ(length, quint64(payload.size() + 28));
        EXPECT_EQ(decrypt(offer.link(), frame.sliced(8)), std::optional(payload));
        // The receiver can see the connection close before the sender has settled its result, so
        // the result is waited for.
        test::runUntil([&] { return offer.sentResult().has_value(); });
        EXPECT_EQ(offer.sentResult(), std::optional(true));
        EXPECT_TRUE(refuses(offer.port()));
    }

    test::ManualClock clock;
    test::ManualTimerSource timers{clock};
    LanShareOptions options;
};

TEST_F(LanShareNamespace, AReceiverThatDropsMidFrameLeavesTheOfferOpen) {
    const QByteArray payload(32 * 1024 * 1024, 'p');
    auto shared = offer(payload);
    {
        QTcpSocket socket;
        // A small read buffer keeps most of the frame unsent, however fast the machine.
        socket.setReadBufferSize(64 * 1024);
        socket.connectToHost(QHostAddress(QStringLiteral("192.168.77.1")), shared->port());
        ASSERT_TRUE(socket.waitForConnected(60000));
        socket.write(codeOf(shared->link()).toUtf8() + "\n");
        // The first 8 bytes show that the sender is already writing the frame; dropping earlier
        // would test a different moment.
        test::runUntil([&] { return socket.bytesAvailable() >= 8; });
        // Ends the connection at once, throwing away what was not read, as a receiver that
        // vanishes would.
        socket.abort();
    }
    // Had the sender settled over the drop, the next receiver would find the port closed.
    EXPECT_FALSE(shared->sentResult().has_value());
    EXPECT_TRUE(shared->isListening());
    // The same code must still bring the whole payload, from its first byte.
    expectDelivers(*shared, payload, "\n");
}

// The session bus is a path socket, so the real keyring stays reachable in here.
TEST_F(LanShareNamespace, TheKeyringWorksInsideTheNamespace) {
    // An abstract socket belongs to a network namespace and could not be reached from this one,
    // while a socket with a path is found through the file system.
    EXPECT_TRUE(
        qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").startsWith(QStringLiteral("unix:path=")))
        << qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").toStdString();
    const SecureStorage storage(test::testSecureStorageService());
    test::runSync(storage.write(QStringLiteral("share-probe"), QStringLiteral("here")));
    EXPECT_EQ(test::runSync(storage.read(QStringLiteral("share-probe"))),
              std::optional(QStringLiteral("here")));
    // Takes the entry out again so that the keyring is left without it.
    test::runSync(storage.remove(QStringLiteral("share-probe")));
}

using LanShareNamespaceDialog = LanShareNamespace;

TEST_F(LanShareNamespaceDialog, DeliveryClosesTheDialogWithTrueAndSaysBoardSent) {
    ShareWindow window;
    window.share(saved, payloadOf("the package"), {options});
    // The dialog appears before its offer, which comes only after the payload is built, so both
    // are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.dialog() && window.dialog()->offer(); },
                                test::kHangGuardMs));
    ShareBoardDialog* dialog = window.dialog();
    EXPECT_EQ(dialog->findChild<QrCodeWidget*>()->accessibleName(), QStringLiteral("qr code"));
    // Link and port are copied now, since the dialog and its offer are gone once the delivery is
    // done.
    const QString link = dialog->offer()->link();
    const quint16 port = dialog->offer()->port();
    const QByteArray frame = exchange(port, codeOf(link).toUtf8() + "\n");
    ASSERT_GE(frame.size(), 8);
    EXPECT_EQ(decrypt(link, frame.sliced(8)), std::optional(QByteArray("the package")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.finished; }, test::kHangGuardMs));
    EXPECT_EQ(window.dialog(), nullptr);
    EXPECT_EQ(window.snack(), std::optional(QStringLiteral("تم إرسال السبورة")));
    EXPECT_TRUE(refuses(port));
}

TEST_F(LanShareNamespaceDialog, AnExpiredOfferKeepsShowingItsCode) {
    ShareWindow window;
    window.share(saved, payloadOf("board"), {options});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.dialog() && window.dialog()->offer(); },
                                test::kHangGuardMs));
    // Belongs to the dialog, so the pointer may be used only because the dialog stays open after
    // the expiry.
    ShareOffer* offer = window.dialog()->offer();
    // 300,000 ms is five minutes, the whole lifetime of an offer.
    timers.advance(std::chrono::milliseconds(300000));
    EXPECT_EQ(offer->sentResult(), std::optional(false));
    EXPECT_TRUE(refuses(offer->port()));
    // A few real turns of the loop, in which a dialog that wrongly closed on expiry would do so.
    QTest::qWait(20);
    ASSERT_NE(window.dialog(), nullptr);
    EXPECT_EQ(window.dialog()->state(), ShareBoardDialog::State::offer);
    EXPECT_TRUE(window.dialog()->findChild<QrCodeWidget*>()->isVisible());
    window.pressClose();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.finished; }, test::kHangGuardMs));
    EXPECT_FALSE(window.snack().has_value());
}

TEST_F(LanShareNamespaceDialog, ClosingWhileThePayloadIsBuiltNeverListens) {
    ShareWindow window;
    bool built = false;
    window.share(saved,
                 [&]() -> QCoro::Task<QByteArray> {
                     // An hour of manual time, so the builder cannot finish before the test moves
                     // the clock and the close surely comes first.
                     co_await sleepFor(timers, std::chrono::hours(1));
                     built = true;
                     co_return QByteArray("board");
                 },
                 {options});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.dialog() != nullptr; }, test::kHangGuardMs));
    EXPECT_EQ(window.dialog()->state(), ShareBoardDialog::State::preparing);
    window.pressClose();
    // The share ends on the close without waiting for the builder, whose time has not moved yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.finished; }, test::kHangGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.dialog() == nullptr; }, test::kHangGuardMs));
    // Only now does the builder finish, with the dialog gone. It was not cancelled, as `built`
    // shows, so its late result must find nobody to show it to.
    timers.advance(std::chrono::hours(1));
    EXPECT_TRUE(built);
    QTest::qWait(20);
    EXPECT_FALSE(window.snack().has_value());
}

TEST_F(LanShareNamespace, DeliversTheSealedPayloadOnceToTheRightCode) {
    const QByteArray payload = QByteArray("{\"format\":\"velnor\"}") + QByteArray(300000, 'x');
    auto shared = offer(payload);
    // The address is fixed by the namespace; the last part is 43 characters because 32 key bytes
    // need that many without padding.
    EXPECT_TRUE(QRegularExpression(
                    QStringLiteral(
                        "^velnor://192\\.168\\.77\\.1:\\d+/[a-km-np-z2-9]{12}#[A-Za-z0-9_-]{43}$"))
                    .match(shared->link())
                    .hasMatch())
        << shared->link().toStdString();
    EXPECT_EQ(shared->link().section(QLatin1Char(':'), 2).section(QLatin1Char('/'), 0, 0),
              QString::number(shared->port()));
    // Blanks and a carriage return before the line feed are ignored, so the code still matches.
    expectDelivers(*shared, payload, "  \r\n");
    EXPECT_FALSE(shared->isListening());
}

TEST_F(LanShareNamespace, RejectedConnectionsGetNothingAndTheOfferKeepsListening) {
    auto shared = offer("board");
    const QByteArray code = codeOf(shared->link()).toUtf8();
    QByteArray wrong = code;
    // The wrong code keeps its length and alphabet, so only the comparison can refuse it.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    struct Case {
        const char* name;
        QByteArray bytes;
        bool silence;
    };
    // The first three rows are turned away without any time passing: an overlong line is cut off
    // at 257 bytes and not waited on. The last sends the right code but no line feed, so it stays
    // incomplete until the connection's own timer ends it.
    const std::vector<Case> cases = {
        {"wrong code", wrong + "\n", false},
        {"code with a prefix", "x" + code + "\n", false},
        {"257 bytes without a line feed", QByteArray(257, 'a'), false},
        {"the code, then silence", code, true},
    };
    for (const Case& c : cases) {
        const QByteArray received = exchange(shared->port(), c.bytes, [&] {
            if (c.silence) {
                // The connection's timer has to exist before the clock moves; advanced too early,
                // the 8 seconds would pass unnoticed and the connection would stay open.
                waitForAcceptedConnection();
                // Far below the five minutes of the offer, so only the connection ends.
                timers.advance(std::chrono::milliseconds(8000));
            }
        });
        EXPECT_TRUE(received.isEmpty()) << c.name;
        EXPECT_TRUE(shared->isListening()) << c.name;
        EXPECT_FALSE(shared->sentResult().has_value()) << c.name;
    }
    // After four rejected connections the right code is still served, so none of them settled the
    // offer.
    expectDelivers(*shared, "board", "\n");
}

TEST_F(LanShareNamespace, ASecondReceiverFindsThePortClosed) {
    auto shared = offer("board");
    expectDelivers(*shared, "board", "\n");
    EXPECT_TRUE(refuses(shared->port()));
}

TEST_F(LanShareNamespace, LifeTimeAndCloseEndTheOfferUnsent) {
    auto expiring = offer("board");
    timers.advance(std::chrono::milliseconds(299999));
    EXPECT_TRUE(expiring->isListening());
    // 299,999 + 1 = 300,000 ms: the offer is open until the last millisecond and closed on it.
    timers.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(expiring->sentResult(), std::optional(false));
    EXPECT_TRUE(refuses(expiring->port()));

    auto closed = offer("board");
    closed->close();
    // A second close has no effect, and the result stays "not sent".
    closed->close();
    EXPECT_EQ(closed->sentResult(), std::optional(false));
    EXPECT_TRUE(refuses(closed->port()));
    // Both endings must cancel what they started; a timer left behind would fire for an offer that
    // is over.
    EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace velnor
