// The share receiver. The link checks run anywhere; every case that opens a socket runs only
// inside a network namespace of its own (tests/support/net_namespace.sh), where
// 192.168.77.1 is the one private address, against the real sender or a raw peer.
#include "library/lan_share_receiver.h"

#include "device_fixture.h"
#include "newer_board.h"

#include "cloud/pkce.h"
#include "library/board_package.h"
#include "library/lan_share_sender.h"
#include "library/share_board_dialog.h"
#include "platform/aes_gcm.h"
#include "store/store_errors.h"
#include "support/manual_time.h"
#include "support/net_namespace.h"
#include "support/run_sync.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// These texts are compared whole with what ShareError carries, so a change of wording in the
// receiver has to be made here too. This one covers both a link that does not parse and a frame
// that arrives complete but cannot be opened.
const QString kNotValid = QStringLiteral("الرمز غير صالح.");
const QString kCannotConnect = QStringLiteral(
    "تعذر الاتصال بالجهاز الآخر. تأكد أن الجهازين على شبكة الواي فاي نفسها وأن "
    "الرمز لم تنتهِ صلاحيته.");
const QString kTimedOut = QStringLiteral("انتهت مهلة الاستقبال.");
// Expected when the connection ends before the eight header bytes are complete; once the header is
// there, a cut gives kDropped instead.
const QString kNothing =
    QStringLiteral("لم يصل شيء. ربما انتهت صلاحية الرمز أو أُغلق من الجهاز الآخر.");
const QString kDropped = QStringLiteral("انقطع الاتصال قبل اكتمال الاستقبال.");

// 32 bytes 0x00..0x1f, and the same as base64url without padding (43 characters).
QByteArray sampleKey() {
    QByteArray key;
    for (int i = 0; i < 32; ++i) {
        key.append(char(i));
    }
    return key;
}
QString keyText(const QByteArray& key) {
    return base64UrlNoPadding(key);
}

// The defaults form a good path and key, so a case can spoil one part of the link and leave the
// rest valid.
QString linkTo(const QString& authority, const QString& path = QStringLiteral("abcdefghjk23"),
               const QString& fragment = keyText(sampleKey())) {
    return QStringLiteral("velnor://") + authority + u'/' + path + u'#' + fragment;
}

TEST(ShareLink, ASendersLinkGivesItsParts) {
    const QString link = linkTo(QStringLiteral("192.168.77.1:40123"));
    // White space around a link is tolerated, as may come with pasted text; a space inside the key
    // is refused in the table below.
    for (const QString& text : {link, QStringLiteral("  \n") + link + QStringLiteral(" \t")}) {
        const std::optional<ShareLink> parsed = parseShareLink(text);
        ASSERT_TRUE(parsed.has_value()) << text.toStdString();
        EXPECT_EQ(parsed->host, QHostAddress(QStringLiteral("192.168.77.1")));
        EXPECT_EQ(parsed->port, 40123);
        EXPECT_EQ(parsed->code, QStringLiteral("abcdefghjk23"));
        EXPECT_EQ(parsed->key, sampleKey());
    }
    // Every private range, the ends of the port range, and a key with its padding back.
    for (const char* authority : {"10.0.0.1:1", "172.16.0.1:65535", "172.31.255.255:80",
                                  "169.254.3.4:9", "192.168.0.0:5000"}) {
        EXPECT_TRUE(parseShareLink(linkTo(QString::fromLatin1(authority)))) << authority;
    }
    // The 43 characters plus one "=" make 44 and are accepted, while 44 characters ending in an
    // extra "A" are refused below.
    EXPECT_TRUE(parseShareLink(linkTo(QStringLiteral("10.1.2.3:99"), QStringLiteral("zzzzzzzzzzzz"),
                                      keyText(sampleKey()) + u'=')));
}

// The refusal table; each row is refused by parseShareLink and by receiveShared with
// "not valid". Inside the namespace the same rows also open no connection (below).
struct Refused {
    const char* name;
    QString link;
};
// The port is a parameter so that the rows can point at a peer that is really listening: a row
// taken by mistake would then show up there as a connection.
std::vector<Refused> refusedLinks(const QString& port) {
    const QString here = QStringLiteral("192.168.77.1:") + port;
    const QByteArray key = sampleKey();
    QString plus = keyText(key);
    // The sample key begins "AAECAwQF", so this turns the "w" into "+", a character of standard
    // base64 that base64url writes as "-". The length stays 43, so only the alphabet can be the
    // reason for the refusal.
    plus[5] = u'+';
    // Apart from the blank row, each row spoils a link that is otherwise good, so its refusal
    // points at one rule. For the key lengths, 31 bytes become 42 characters and 33 bytes become
    // 44, against 43 for the right size.
    return {
        {"another scheme",
         QStringLiteral("http://") + here + QStringLiteral("/abcdefghjk23#") + keyText(key)},
        {"an upper-case scheme",
         QStringLiteral("VELNOR://") + here + QStringLiteral("/abcdefghjk23#") + keyText(key)},
        {"no port", linkTo(QStringLiteral("192.168.77.1"))},
        {"an empty port", linkTo(QStringLiteral("192.168.77.1:"))},
        {"port 0", linkTo(QStringLiteral("192.168.77.1:0"))},
        {"port 65536", linkTo(QStringLiteral("192.168.77.1:65536"))},
        {"a port with a leading zero", linkTo(QStringLiteral("192.168.77.1:0") + port)},
        {"no fragment", QStringLiteral("velnor://") + here + QStringLiteral("/abcdefghjk23")},
        {"an empty fragment", linkTo(here, QStringLiteral("abcdefghjk23"), QString())},
        {"a host name", linkTo(QStringLiteral("printer.local:") + port)},
        {"a public address", linkTo(QStringLiteral("8.8.8.8:") + port)},
        {"172.32.0.1", linkTo(QStringLiteral("172.32.0.1:") + port)},
        {"loopback", linkTo(QStringLiteral("127.0.0.1:") + port)},
        {"a shortened address", linkTo(QStringLiteral("192.168.1:") + port)},
        {"an octal-looking part", linkTo(QStringLiteral("192.168.077.1:") + port)},
        {"a part above 255", linkTo(QStringLiteral("192.168.256.1:") + port)},
        {"a hexadecimal address", linkTo(QStringLiteral("0xc0a84d01:") + port)},
        {"an IPv4-mapped IPv6 literal", linkTo(QStringLiteral("[::ffff:192.168.77.1]:") + port)},
        {"user information", linkTo(QStringLiteral("me@") + here)},
        {"two path segments", linkTo(here, QStringLiteral("abcdefghjk23/x"))},
        {"an empty path", QStringLiteral("velnor://") + here + u'#' + keyText(key)},
        {"a code with l", linkTo(here, QStringLiteral("abcdefghjkl2"))},
        {"a code with 0", linkTo(here, QStringLiteral("abcdefghjk20"))},
        {"a code with o", linkTo(here, QStringLiteral("abcdefghjko2"))},
        {"a code with capitals", linkTo(here, QStringLiteral("ABCDEFGHJK23"))},
        {"11 characters", linkTo(here, QStringLiteral("abcdefghjk2"))},
        {"13 characters", linkTo(here, QStringLiteral("abcdefghjk234"))},
        {"a percent-encoded CR LF in the path", linkTo(here, QStringLiteral("abcdefghjk23%0D%0A"))},
        {"a percent-encoded code", linkTo(here, QStringLiteral("%61bcdefghjk23"))},
        {"a query", linkTo(here, QStringLiteral("abcdefghjk23?x=1"))},
        {"a key of 31 bytes", linkTo(here, QStringLiteral("abcdefghjk23"), keyText(key.first(31)))},
        {"a key of 33 bytes", linkTo(here, QStringLiteral("abcdefghjk23"), keyText(key + 'x'))},
        {"a key with +", linkTo(here, QStringLiteral("abcdefghjk23"), plus)},
        {"a key with one character too many",
         linkTo(here, QStringLiteral("abcdefghjk23"), keyText(key) + u'A')},
        {"a space inside",
         linkTo(here, QStringLiteral("abcdefghjk23"), keyText(key).insert(10, u' '))},
        {"blank", QStringLiteral("   ")},
    };
}

// Runs the task to its end and turns the outcome into text. A success gives a marker that equals
// none of the expected messages, so a comparison fails visibly; exceptions other than ShareError
// pass through to the test.
QString receiveFailureOf(QCoro::Task<QByteArray> task) {
    try {
        (void)test::runSync(std::move(task));
    } catch (const ShareError& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("<no failure>");
}

TEST(ShareLink, RefusedLinksAreNotValid) {
    for (const Refused& row : refusedLinks(QStringLiteral("40123"))) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(parseShareLink(row.link).has_value()) << row.link.toStdString();
        // The text must be "not valid" and not "cannot connect": the link is judged before a
        // connection is tried, which is why this test can run outside the namespace.
        EXPECT_EQ(receiveFailureOf(receiveShared(row.link)), kNotValid);
    }
}

TEST(ShareLink, LenientBase64UrlAndPrivateRanges) {
    struct Decode {
        const char* text;
        std::optional<QByteArray> bytes;
    };
    // Padding may be missing or incomplete, but a foreign character or a space refuses the whole
    // text. A lone "Y" carries 6 bits, less than one byte, and gives nothing, as does empty text.
    // "-_-_" holds the values 62, 63, 62, 63, whose bits regroup into fb ff bf.
    const std::vector<Decode> decodes = {
        {"", std::nullopt},          {"YQ", QByteArray("a")},
        {"YQ==", QByteArray("a")},   {"YWI", QByteArray("ab")},
        {"YWJj", QByteArray("abc")}, {"Y", std::nullopt},
        {"YQ=", QByteArray("a")},    {"-_-_", QByteArray("\xfb\xff\xbf")},
        {"+/+/", std::nullopt},      {"YW I", std::nullopt},
    };
    for (const Decode& row : decodes) {
        EXPECT_EQ(base64UrlDecodeLenient(QString::fromLatin1(row.text)), row.bytes) << row.text;
    }

    struct Address {
        const char* text;
        bool isPrivate;
    };
    const std::vector<Address> addresses = {
        {"10.0.0.0", true},    {"10.255.255.255", true}, {"9.255.255.255", false},
        {"172.16.0.0", true},  {"172.31.255.255", true}, {"172.15.255.255", false},
        {"172.32.0.0", false}, {"192.168.0.1", true},    {"192.169.0.1", false},
        {"169.254.0.1", true}, {"169.253.0.1", false},   {"8.8.8.8", false},
        {"127.0.0.1", false},  {"::1", false},           {"::ffff:192.168.1.5", false},
        {"fe80::1", false},
    };
    for (const Address& row : addresses) {
        EXPECT_EQ(isPrivateIpv4(QHostAddress(QString::fromLatin1(row.text))), row.isPrivate)
            << row.text;
    }
}

// A peer that accepts connections on 192.168.77.1 and keeps each socket for the test.
class RawPeer {
public:
    RawPeer() {
        // Port 0 lets the system choose a free port, which port() then reports. EXPECT is used
        // because gtest's ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(server.listen(QHostAddress(QStringLiteral("192.168.77.1")), 0));
        // The handler keeps a pointer to this peer, so the peer must stay where it was built while
        // connections can come in.
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // Takes in all that is queued, so a count of `sockets` shows each connection that was
            // made.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // QTcpServer makes itself the parent of these sockets, so they are not deleted
                // here and the pointers hold only while the peer lives.
                sockets.push_back(socket);
            }
        });
    }
    QString port() const { return QString::number(server.serverPort()); }
    QString link(const QByteArray& key = sampleKey()) const {
        return linkTo(QStringLiteral("192.168.77.1:") + port(), QStringLiteral("abcdefghjk23"),
                      keyText(key));
    }
    // The connection that has sent the code line, once it is there.
    QTcpSocket* waitForCode() {
        test::runUntil([this] {
            if (sockets.empty()) {
                return false;
            }
            // The code can arrive in pieces, so they are gathered over several turns of the loop
            // until the line feed is there. Only the first connection is read.
            line += sockets.front()->readAll();
            return line.contains('\n');
        });
        return sockets.front();
    }

    QTcpServer server;
    std::vector<QTcpSocket*> sockets;
    QByteArray line;
};

// A frame is this header followed by the sealed bytes. The length counts the sealed bytes alone:
// header(10) is seven zero bytes and then 0x0a.
QByteArray header(quint64 length) {
    QByteArray bytes(8, '\0');
    qToBigEndian<quint64>(length, bytes.data());
    return bytes;
}

// A receive running unawaited, for the cases that act while it waits.
class Receiving {
public:
    Receiving(QString link, TimerSource& timers) {
        ReceiveOptions options;
        options.timers = &timers;
        // The pointer, link and options are parameters and not captures: a coroutine copies its
        // parameters into its own frame, while this lambda object is gone after the statement.
        // QCoro starts a task at once, so the receive is under way when the constructor returns.
        // It writes through `self`, so the object must neither move nor end before the receive
        // does.
        task_.emplace([](Receiving* self, QString link, ReceiveOptions options) -> QCoro::Task<> {
            try {
                self->result = co_await receiveShared(std::move(link), options);
            } catch (const ShareError& error) {
                self->failure = QString::fromUtf8(error.what());
            }
            // Reached after a result or a ShareError. Another exception would skip it and leave
            // the waiting test without its end, so it cannot pass for an expected failure.
            self->done = true;
        }(this, std::move(link), options));
    }
    // Waits for the end, which must come without any time passing.
    QString failureAfterEvents() {
        // Manual timers stand still in here, so an end that needed a timeout would not come.
        test::runUntil([this] { return done; });
        return failure.value_or(QStringLiteral("<no failure>"));
    }

    bool done = false;
    // Once `done` is set, exactly one of this and `failure` has a value.
    std::optional<QByteArray> result;
    std::optional<QString> failure;

private:
    std::optional<QCoro::Task<>> task_;
};

class LanShareNamespaceReceive : public ::testing::Test {
protected:
    void SetUp() override {
        // The check sits in SetUp because a skip there keeps the test body from running, and with
        // it the binding to 192.168.77.1.
        VELNOR_REQUIRE_NET_NAMESPACE();
        // Sender and receiver share one manual source, so timeouts pass only through advance(),
        // and pending() counts what either side left running.
        sendOptions.timers = &timers;
        receiveOptions.timers = &timers;
    }

    QString receiveFailure(const QString& link) {
        return receiveFailureOf(receiveShared(link, receiveOptions));
    }

    test::ManualClock clock;
    // Built from `clock`, which therefore has to be declared before it.
    test::ManualTimerSource timers{clock};
    LanShareOptions sendOptions;
    ReceiveOptions receiveOptions;
};

TEST_F(LanShareNamespaceReceive, RefusedLinksOpenNoConnection) {
    RawPeer peer;
    for (const Refused& row : refusedLinks(peer.port())) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(receiveFailure(row.link), kNotValid);
    }

    // The same peer does see a link it accepts. A connection from a row above would have
    // been queued before this one, so the peer would hold two.
    Receiving control(peer.link(), timers);
    QTcpSocket* socket = peer.waitForCode();
    // Exactly one connection proves two things: the rows opened none, and the peer would have
    // noticed if they had.
    EXPECT_EQ(peer.sockets.size(), 1u) << "a refused link connected";
    EXPECT_EQ(peer.line, QByteArray("abcdefghjk23\n"));
    // The peer closes without having sent a header, hence the "nothing arrived" text.
    socket->close();
    EXPECT_EQ(control.failureAfterEvents(), kNothing);
}

TEST_F(LanShareNamespaceReceive, TheRealSenderDeliversThePackage) {
    // Large enough to arrive in many reads.
    QByteArray payload = QByteArray("{\"format\":\"velnor\"}");
    payload += QByteArray(24 * 1024 * 1024, 'p');
    // A run of equal bytes would still compare equal if pieces changed places; the single "q" in
    // the middle shows a shift.
    payload[payload.size() / 2] = 'q';
    auto offer = prepareLanShare(payload, sendOptions);
    EXPECT_EQ(test::runSync(receiveShared(offer->link(), receiveOptions)), payload);
    EXPECT_EQ(offer->sentResult(), std::optional(true));
    // Success has to cancel the offer's lifetime as well as the receiver's timeout; a timer left
    // over would fire into a finished transfer.
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(LanShareNamespaceReceive, SenderSideFailuresHaveTheirTexts) {
    auto closed = prepareLanShare("board", sendOptions);
    // The link is copied first so that it can be tried after the offer has closed its port.
    const QString closedLink = closed->link();
    closed->close();
    EXPECT_EQ(receiveFailure(closedLink), kCannotConnect);

    auto offer = prepareLanShare("board", sendOptions);
    const QString link = offer->link();
    const qsizetype codeAt = link.indexOf(u'/', 10) + 1;
    QString wrongCode = link;
    // "a" and "b" both belong to the code's alphabet, so the link still parses and it is the
    // sender that turns it down.
    wrongCode[codeAt] = link[codeAt] == u'a' ? u'b' : u'a';
    EXPECT_EQ(receiveFailure(wrongCode), kNothing);
    // A wrong code does not use up the offer, which is why the next case can go on with it.
    EXPECT_TRUE(offer->isListening());

    // One character of the key changed: everything arrives, and nothing opens it.
    QString wrongKey = link;
    // This is the tenth key character, all of whose 6 bits count. The last of the 43 would be a
    // poor choice: 43 × 6 is 258 bits for a key of 256, so two of its bits carry nothing.
    const qsizetype keyAt = link.indexOf(u'#') + 10;
    wrongKey[keyAt] = link[keyAt] == u'A' ? u'B' : u'A';
    EXPECT_EQ(receiveFailure(wrongKey), kNotValid);
    // The sender only knows that its bytes went out; that the receiver could not open them does
    // not reach it.
    EXPECT_EQ(offer->sentResult(), std::optional(true));
}

TEST_F(LanShareNamespaceReceive, CutOrOverlongFramesAreDropped) {
    const QByteArray key = sampleKey();
    // Sealing adds 28 bytes, a 12-byte nonce and a 16-byte tag, so the good frame here is 8 + 4028
    // bytes.
    const QByteArray sealed = *aes_gcm::seal(key, QByteArray(4000, 'b'));
    struct Case {
        const char* name;
        QByteArray sent;
        bool closeAfter;  // otherwise the peer keeps the connection open
        QString text;
    };
    // The expected text follows from how far the frame got. Five of eight header bytes count as
    // nothing received; a complete header with too little, too much or an excessive length is a
    // drop; ten bytes announced and delivered are a whole frame that is too short to open. The
    // largest length would be -1 if it were read as signed, and so slip under a plain upper limit.
    const std::vector<Case> cases = {
        {"half the payload, then closed", header(sealed.size()) + sealed.first(sealed.size() / 2),
         true, kDropped},
        {"the header alone, then closed", header(sealed.size()), true, kDropped},
        {"part of the header, then closed", header(sealed.size()).first(5), true, kNothing},
        {"a length above the limit", header(209'715'265) + QByteArray(4096, 'x'), false, kDropped},
        {"the largest length", header(quint64(-1)), false, kDropped},
        {"one byte past the frame", header(sealed.size()) + sealed + 'x', false, kDropped},
        {"a frame that is too short to open", header(10) + QByteArray(10, 'z'), true, kNotValid},
        {"the whole frame", header(sealed.size()) + sealed, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        Receiving receiving(peer.link(key), timers);
        QTcpSocket* socket = peer.waitForCode();
        socket->write(c.sent);
        socket->flush();
        if (c.closeAfter) {
            // Sends what is still buffered before closing, where abort() would discard it and
            // change the case.
            socket->disconnectFromHost();
        }
        // Without the peer closing and without time passing, for the rows that keep it open.
        test::runUntil([&] { return receiving.done; });
        // An empty text marks the one row that must succeed.
        if (c.text.isEmpty()) {
            EXPECT_EQ(receiving.result, std::optional(QByteArray(4000, 'b')));
        } else {
            EXPECT_EQ(receiving.failure, std::optional(c.text));
        }
        // The receiver has to let go of the connection after a refusal too, also where the peer
        // never closed it.
        test::runUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; });
    }
}

TEST_F(LanShareNamespaceReceive, ALengthAtTheLimitIsWaitedForAndASilentPeerTimesOut) {
    RawPeer peer;
    Receiving atLimit(peer.link(), timers);
    QTcpSocket* socket = peer.waitForCode();
    // One byte less than the refused length in the table above, so this header is accepted and the
    // receiver waits for the rest.
    socket->write(header(209'715'264) + QByteArray(100'000, 's'));
    socket->flush();
    // Real time for the loop to read these bytes, so that a wrong refusal would have shown before
    // the clock is moved.
    QTest::qWait(100);
    EXPECT_FALSE(atLimit.done);
    // The limit is 120,000 ms: one millisecond short of it the receive still waits, and the next
    // one ends it.
    timers.advance(119'999ms);
    EXPECT_FALSE(atLimit.done);
    timers.advance(1ms);
    EXPECT_EQ(atLimit.failureAfterEvents(), kTimedOut);
    test::runUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; });

    RawPeer silent;
    Receiving waiting(silent.link(), timers);
    // The clock may be moved only once the receive is under way, which the arrival of the code
    // shows.
    silent.waitForCode();
    EXPECT_EQ(silent.line, QByteArray("abcdefghjk23\n"));
    timers.advance(120'000ms);
    EXPECT_EQ(waiting.failureAfterEvents(), kTimedOut);
    EXPECT_EQ(timers.pending(), 0u);
}

// A later version's board shared from a real data folder arrives as its file's text, and
// this version takes none of it in rather than a part.
class LanShareNamespaceNewerBoard : public test::DevicesTest<test::DeviceFolder> {
protected:
    LanShareNamespaceNewerBoard() : DevicesTest(u"-share") {}
    void SetUp() override {
        VELNOR_REQUIRE_NET_NAMESPACE();
        sendOptions.timers = &timers;
        receiveOptions.timers = &timers;
    }

    test::ManualClock clock;
    test::ManualTimerSource timers{clock};
    LanShareOptions sendOptions;
    ReceiveOptions receiveOptions;
};

TEST_F(LanShareNamespaceNewerBoard, ItArrivesAsItsStoredTextAndIsNotTakenIn) {
    auto sender = device();
    const test::StoredNewerBoard stored =
        test::storeNewerBoard(sender->local, cipher_, QStringLiteral("b1"), QStringLiteral("أحدث"));
    // The builder only makes the package when called; its bytes are then offered like any other
    // payload.
    const SharePayloadBuilder build =
        boardPackageBuilder(sender->local.boards(), sender->local.assets(), QStringLiteral("b1"));
    auto offer = prepareLanShare(test::runSync(build()), sendOptions);
    const QByteArray received = test::runSync(receiveShared(offer->link(), receiveOptions));
    EXPECT_EQ(offer->sentResult(), std::optional(true));
    test::expectCarriesStoredText(received, stored.text);

    auto receiver = device();
    // Stays empty if the package is taken in without an error, and the comparison below then
    // fails.
    QString refusal;
    try {
        (void)test::runSync(readBoardPackage(receiver->local.assets(), received));
    } catch (const BoardMissingError& error) {
        refusal = error.message();
    }
    EXPECT_EQ(refusal, test::kNewerBoardRefused);
    // A refused package must leave no asset behind either, or the device would keep a file that no
    // board of its own uses.
    EXPECT_FALSE(
        QFileInfo::exists(receiver->local.assets().assetFile(QStringLiteral("img_9.png"))));
    EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace velnor
