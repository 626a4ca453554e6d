// The board menu's receive on the real board screen offscreen, over the real stores and the
// real keyring. The cases that connect run only inside a network namespace of their own
// (tests/support/net_namespace.sh), where 192.168.77.1 is the one private address.
#include "board_screen/board_receive_action.h"

#include "board_screen/board_screen_fixture.h"
#include "board_screen/dialog_finders.h"
#include "library/lan_share_sender.h"
#include "model/board_json.h"
#include "platform/aes_gcm.h"
#include "support/net_namespace.h"
#include "support/odd_numbers.h"
#include "support/png_bytes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::runSync;

// Ids are plain ASCII literals. Each stroke gets the same last argument, 4, so the local and the
// received strokes differ only in id and position when the placement is checked.
StrokePtr line(const char* id, QPointF from, QPointF to) {
    return test::line(QString::fromLatin1(id), from, to, 4);
}

// A package of three pages as another device would send it: page 1 has a stroke and a
// picture whose asset travels along, pages 2 and 3 a stroke each.
QByteArray threePagePackage(const QString& picture) {
    BoardDocument sent;
    sent.id = QStringLiteral("b_elsewhere");
    sent.title = QStringLiteral("From the tablet");
    sent.modifiedAt = 1'700'000'000'000'000;
    // Stroke and picture both start at x = 1000, and the picture's y of 1100 is 100 below the
    // stroke's first point. The landing test checks these same offsets after the merge, so moving
    // one means changing that test.
    sent.strokes = {line("p1", {1000, 1000}, {1100, 1050})};
    sent.elements = {std::make_shared<ImageElement>(QStringLiteral("el_1"), 1000, 1100, 120, 60,
                                                    picture, QString(), 24, 12)};
    // Page 1 is held in the document's own strokes and elements; this list holds only the pages
    // after it, so two entries make three pages.
    sent.pages = {BoardPage{{line("p2", {0, 0}, {50, 50})}, {}},
                  BoardPage{{line("p3", {0, 0}, {60, 60})}, {}}};
    // The asset is keyed by the same name the picture element carries, and its PNG is 24 by 12
    // like the element's last two numbers.
    QJsonObject assets;
    assets.insert(picture, QString::fromLatin1(test::pngBytes(24, 12, QColor(Qt::red)).toBase64()));
    QJsonObject package;
    package.insert(QStringLiteral("format"), QStringLiteral("velnor"));
    package.insert(QStringLiteral("version"), 1);
    package.insert(QStringLiteral("board"), QJsonDocument::fromJson(boardToJson(sent)).object());
    package.insert(QStringLiteral("assets"), assets);
    // Compact output puts no space after a colon. Tests below search these bytes for "board": and
    // "version":5, and indented output would match neither.
    return QJsonDocument(package).toJson(QJsonDocument::Compact);
}

class ReceiveActionTest : public BoardScreenTest {
protected:
    // The board is saved and awaited before it is opened, so the screen loads it from the store.
    // Its single stroke is the baseline: a receive that adds nothing leaves one stroke.
    BoardScreen* openLocalBoard(const QString& id) {
        BoardDocument document;
        document.id = id;
        document.title = QStringLiteral("Mine");
        document.modifiedAt = clock_.nowMicros();
        document.strokes = {line("mine", {0, 0}, {200, 100})};
        runSync(local_.boards().saveBoard(document));
        return open(id);
    }

    // Starts the receive unawaited; `finished` tells when it has ended.
    void receive(BoardScreen* screen) {
        // Cleared before the coroutine starts, because a receive that never has to wait can end
        // inside emplace; clearing it afterwards would lose that end.
        finished_ = false;
        // The fixture and screen are parameters, not captures: the lambda object is gone once this
        // statement ends, while parameters are copied into the coroutine and survive each
        // suspension.
        running_.emplace([](ReceiveActionTest* self, BoardScreen* screen) -> QCoro::Task<> {
            ReceiveOptions options;
            options.timers = &self->timers_;
            co_await receiveNotesIntoBoard(*screen, options);
            self->finished_ = true;
        }(this, screen));
    }
    // Answers the link dialog with `text`, or cancels it.
    void answer(const std::optional<QString>& text) {
        // The ASSERTs here leave only this helper, not the calling test, which goes on to its next
        // line.
        ModalOverlay* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        if (!text) {
            dialog->closeWith();
            return;
        }
        auto* field = dialog->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        field->setText(*text);
        QPushButton* done = test::buttonShowing(*dialog, u"تم");
        ASSERT_NE(done, nullptr);
        done->click();
    }
    // The receive continues on the event loop, so what it did can be checked only after this
    // returns.
    void untilFinished() {
        test::runUntil([this] { return finished_; });
    }

    // True while no receive is under way.
    bool finished_ = true;
    std::optional<QCoro::Task<>> running_;
};

TEST_F(ReceiveActionTest, AReadOnlyBoardAsksForNothing) {
    const QString id = QStringLiteral("b_receive_damaged");
    // Written straight to the file, past the store, so that loading meets bytes that are not JSON.
    test::writeFile(local_.boards().boardFile(id), "not a board at all");
    BoardScreen* screen = open(id);
    ASSERT_TRUE(screen->controller().readOnly());
    // Replaces any message that opening the damaged board left behind, so the text expected below
    // has to come from the receive.
    showSnackForState(screen, QStringLiteral("before"));
    receive(screen);
    untilFinished();
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_EQ(snack(),
              translate(u"تعذرت قراءة هذه اللوحة، فهي مفتوحة للقراءة فقط ولن يُحفظ فيها شيء."));
    closeBoard();
    // Neither the receive nor closing the board may overwrite the unreadable file.
    EXPECT_EQ(test::readFile(local_.boards().boardFile(id)), QByteArray("not a board at all"));

    // Read-only for a while only: nothing is asked, and nothing says the file is unreadable.
    BoardScreen* presenting = openLocalBoard(QStringLiteral("b_receive_presenting"));
    presenting->togglePresentation();
    ASSERT_TRUE(presenting->controller().readOnly());
    receive(presenting);
    untilFinished();
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_EQ(snack(), translate(u"تعذر استقبال الملاحظات"));
    presenting->togglePresentation();
    closeBoard();
}

// Cases that connect use this fixture, so the read-only test above does not depend on the network
// namespace.
class ReceiveActionNamespace : public ReceiveActionTest {
protected:
    void SetUp() override {
        ReceiveActionTest::SetUp();
        VELNOR_REQUIRE_NET_NAMESPACE();
        offerOptions_.timers = &timers_;
    }

    LanShareOptions offerOptions_;
};

TEST_F(ReceiveActionNamespace, OnlyPageOneLandsBesideThePageAsOneUndoStepWithItsPictures) {
    BoardScreen* screen = openLocalBoard(QStringLiteral("b_receive"));
    const QString asset = QStringLiteral("img_received_1.png");
    // The asset has to be missing beforehand, or reading it back at the end would not show that
    // the receive wrote it.
    ASSERT_FALSE(local_.assets().assetPathIfExists(asset));
    auto offer = prepareLanShare(threePagePackage(asset), offerOptions_);
    receive(screen);
    {
        ModalOverlay* dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialogTexts(dialog).contains(QStringLiteral("استقبال ملاحظات")));
        EXPECT_EQ(dialog->findChild<QLineEdit*>()->placeholderText(),
                  QStringLiteral("الصق الرمز هنا (يبدأ بـ velnor://)"));
    }
    // Pasted text often brings spaces and a line break along; the link has to work with them
    // around it.
    answer(QStringLiteral("  ") + offer->link() + QStringLiteral("\n"));
    // Stops at the progress message or at the end, whichever is seen first, so a quick transfer
    // does not leave this waiting for a message already replaced.
    test::runUntil([&] { return finished_ || snack() == translate(u"جارٍ الاستقبال..."); });
    untilFinished();
    EXPECT_EQ(snack(), translate(u"تمت إضافة الملاحظات إلى السبورة"));
    EXPECT_EQ(offer->sentResult(), std::optional(true));

    BoardController& c = screen->controller();
    EXPECT_EQ(c.pageCount(), 1) << "receiving adds no pages";
    // One local stroke plus p1. Had pages 2 and 3 landed here too, there would be four.
    ASSERT_EQ(c.currentPageStrokes().size(), 2);
    ASSERT_EQ(c.currentPageElements().size(), 1);
    const Stroke& mine = *c.currentPageStrokes().at(0);
    const Stroke& received = *c.currentPageStrokes().at(1);
    EXPECT_EQ(mine.id, QStringLiteral("mine"));
    // Received items get new ids, as el_1 does below, since an id from another device could match
    // one already on the page.
    EXPECT_NE(received.id, QStringLiteral("p1"));
    // Right of the page's content (which ends at 200 plus the ink's width), tops aligned,
    // with the received items where they were to each other.
    EXPECT_GE(received.points.front().x, 200 + 80);
    // The range is 280 to 288: the content's end at 200, a gap of 80, and up to 8 for the ink. The
    // stroke's y goes from 1000 to 0, level with the local one, which puts the picture's y at 100.
    EXPECT_LE(received.points.front().x, 200 + 80 + 8);
    EXPECT_DOUBLE_EQ(received.points.front().y, mine.points.front().y);
    const auto* picture = dynamic_cast<const ImageElement*>(c.currentPageElements().at(0).get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->assetName, asset);
    EXPECT_NE(picture->id, QStringLiteral("el_1"));
    EXPECT_DOUBLE_EQ(picture->x, received.points.front().x);
    EXPECT_DOUBLE_EQ(picture->y, received.points.front().y + 100);

    // The picture was written to this device's assets and decoded for the page.
    EXPECT_EQ(runSync(local_.assets().readAsset(asset)),
              std::optional(test::pngBytes(24, 12, QColor(Qt::red))));
    ASSERT_TRUE(c.previewImages().contains(asset));
    EXPECT_EQ(c.previewImages().value(asset).size(), QSize(24, 12));

    // A single undo has to take away both the stroke and the picture.
    c.undo();
    ASSERT_EQ(c.currentPageStrokes().size(), 1);
    EXPECT_EQ(c.currentPageStrokes().at(0)->id, QStringLiteral("mine"));
    EXPECT_TRUE(c.currentPageElements().isEmpty());
    closeBoard();
}

TEST_F(ReceiveActionNamespace, APackageWithNumbersTheParserOnceMisreadLands) {
    BoardScreen* screen = openLocalBoard(QStringLiteral("b_receive_numbers"));
    const QByteArray package = threePagePackage(QStringLiteral("img_received_2.png"));
    // The 8 is the length of "board": with its quotes and colon, so the index points at the first
    // byte of the board's value.
    const qsizetype board = package.indexOf(R"("board":)") + 8;
    // The inner call treats the text from the board's value to the end, the outer one the whole
    // package with that result in it.
    auto offer = prepareLanShare(
        test::withOddNumbers(package.first(board) + test::withOddNumbers(package.mid(board))),
        offerOptions_);
    receive(screen);
    answer(offer->link());
    untilFinished();
    EXPECT_EQ(snack(), translate(u"تمت إضافة الملاحظات إلى السبورة"));
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 2);
    EXPECT_EQ(screen->controller().currentPageElements().size(), 1);
    closeBoard();
}

TEST_F(ReceiveActionNamespace, FailuresAndBlankAnswersSayWhatTheyShould) {
    BoardScreen* screen = openLocalBoard(QStringLiteral("b_receive_fail"));
    const QString before = QStringLiteral("before");
    struct Case {
        const char* name;
        std::function<std::optional<QString>()> link;  // made when the row runs
        QString snack;
    };
    // Held outside the rows because the receive connects after the row's function has returned;
    // the offer must still exist then. The next assignment releases it.
    std::shared_ptr<ShareOffer> offer;
    const std::vector<Case> cases = {
        {"cancelled", [] { return std::nullopt; }, before},
        {"blank", [] { return QStringLiteral(" \n\t "); }, before},
        {"a public address",
         [] { return QStringLiteral("velnor://8.8.8.8:5000/abcdefghjk23#") + QString(43, u'A'); },
         QStringLiteral("الرمز غير صالح.")},
        {"a closed offer",
         [&] {
             offer =
                 prepareLanShare(threePagePackage(QStringLiteral("img_never.png")), offerOptions_);
             // The link is still well formed, but nobody answers it any more.
             offer->close();
             return offer->link();
         },
         QStringLiteral("تعذر الاتصال بالجهاز الآخر. تأكد أن الجهازين على شبكة الواي فاي نفسها "
                        "وأن الرمز لم تنتهِ صلاحيته.")},
        {"not a package",
         [&] {
             // This transfer goes through and the JSON is valid, but it is an array where a
             // package is an object.
             offer = prepareLanShare("[1, 2, 3]", offerOptions_);
             return offer->link();
         },
         QStringLiteral("الملف غير صالح")},
        // Only part of it would land: a later version's board lands not at all.
        {"a board a newer version wrote",
         [&] {
             // The package's own version is 1, so the replacement touches only the board's. It
             // relies on boardToJson writing version 5: with another number nothing is replaced
             // and the board lands normally.
             QByteArray package = threePagePackage(QStringLiteral("img_newer.png"));
             package.replace(R"("version":5)", R"("version":9,"laterKey":true)");
             offer = prepareLanShare(package, offerOptions_);
             return offer->link();
         },
         QStringLiteral("كتبت هذه السبورة نسخة أحدث من البرنامج، فلا يمكن أخذها هنا حتى لا يضيع "
                        "منها شيء. حدّث البرنامج.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one screen, so the message is reset each time; the cancelled and blank
        // rows expect it to stay untouched.
        showSnackForState(screen, before);
        receive(screen);
        answer(c.link());
        untilFinished();
        EXPECT_EQ(snack(), c.snack);
        EXPECT_EQ(screen->controller().currentPageStrokes().size(), 1);
        EXPECT_EQ(screen->controller().undoCount(), 0);
    }
    closeBoard();
}

TEST_F(ReceiveActionNamespace, ClosingTheBoardDuringTheReceiveMergesAndWritesNothing) {
    const QString id = QStringLiteral("b_receive_close");
    BoardScreen* screen = openLocalBoard(id);
    const QString asset = QStringLiteral("img_received_late.png");
    // A bare server stands in for the sending device, so the test decides when the bytes arrive.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress(QStringLiteral("192.168.77.1")), 0));
    QByteArray key(32, '\x5a');
    // The 32 key bytes become 43 base64url characters once the padding is dropped, the same length
    // as the row of A's in the public address case.
    const QString link =
        QStringLiteral("velnor://192.168.77.1:%1/abcdefghjk23#").arg(peer.serverPort()) +
        QString::fromLatin1(
            key.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    receive(screen);
    answer(link);
    // Once the connection is there, the dialog has been answered and the receive is waiting for
    // data.
    test::runUntil([&] { return peer.hasPendingConnections(); });
    QTcpSocket* socket = peer.nextPendingConnection();

    closeBoard();
    // The screen object itself is gone, so the receive has to finish without touching it.
    ASSERT_TRUE(screen_.isNull());
    // The whole package arrives after the board has gone.
    const QByteArray sealed = *aes_gcm::seal(key, threePagePackage(asset));
    // The frame is an 8-byte big-endian length followed by the sealed bytes; a length of 300 would
    // end in 01 2C.
    QByteArray frame(8, '\0');
    qToBigEndian<quint64>(quint64(sealed.size()), frame.data());
    socket->write(frame + sealed);
    // Qt sends what is still waiting to be written before it closes the connection, so the whole
    // frame goes out.
    socket->disconnectFromHost();
    untilFinished();
    EXPECT_FALSE(local_.assets().assetPathIfExists(asset));
    const std::optional<BoardDocument> kept = stored(id);
    ASSERT_TRUE(kept.has_value());
    ASSERT_EQ(kept->strokes.size(), 1);
    EXPECT_EQ(kept->strokes.at(0)->id, QStringLiteral("mine"));
    EXPECT_TRUE(kept->elements.isEmpty());
}

TEST_F(ReceiveActionNamespace, ABoardThatTurnsReadOnlyDuringTheReceiveTakesNothing) {
    BoardScreen* screen = openLocalBoard(QStringLiteral("b_receive_turns"));
    auto offer = prepareLanShare(threePagePackage(QStringLiteral("img_turns.png")), offerOptions_);
    receive(screen);
    answer(offer->link());
    // Switched before the event loop runs again: the board was editable when the link was asked
    // for and is read-only by the time the package can land.
    screen->togglePresentation();
    untilFinished();
    // The transfer itself completes, so the sender reports success; only the merge is refused.
    EXPECT_EQ(offer->sentResult(), std::optional(true));
    EXPECT_EQ(snack(), translate(u"تعذر استقبال الملاحظات"));
    screen->togglePresentation();
    EXPECT_EQ(screen->controller().currentPageStrokes().size(), 1);
    EXPECT_TRUE(screen->controller().currentPageElements().isEmpty());
    EXPECT_EQ(screen->controller().undoCount(), 0);
    closeBoard();
}

}  // namespace
}  // namespace velnor
