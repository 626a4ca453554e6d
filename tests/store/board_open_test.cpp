// Opening a container while it is read, and the store's open of a large board through it.
// Runs against the real secret store of the test session, with real files.
#include "store/board_cipher.h"
#include "store/board_store.h"

#include "base/file_io.h"
#include "model/board_json.h"
#include "store/app_data_dir.h"
#include "store/secret_stores.h"
#include "store/store_fixture.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace velnor {
namespace {

using test::CountingStore;
using test::readFile;
using test::runSync;
using test::writeFile;

class BoardOpenTest : public test::StoreFixture {
protected:
    BoardOpenTest() : StoreFixture("open") {}
};

// `bytes` opened as they arrive, `chunk` bytes at most per read and `delivered` in all.
std::optional<QByteArray> openAsRead(const BoardCipher::Sealer& sealer, const QByteArray& bytes,
                                     qsizetype chunk, qsizetype delivered) {
    QByteArray room(bytes.size(), '\0');
    qsizetype at = 0;
    const std::optional<QByteArrayView> plain =
        sealer.openAsRead(room.data(), room.size(), [&](char* to, qsizetype most) {
            EXPECT_EQ(to, room.data() + at) << "in order, where the bytes belong";
            const qsizetype n = std::min({most, chunk, delivered - at});
            std::memcpy(to, bytes.constData() + at, std::size_t(n));
            at += n;
            return n;
        });
    if (!plain) {
        return std::nullopt;
    }
    EXPECT_GE(plain->data(), room.constData());
    EXPECT_LE(plain->data() + plain->size(), room.constData() + room.size());
    return plain->toByteArray();
}

// Small containers are opened after reading, large ones while reading: either way as a
// whole copy opens, and a container changed anywhere or cut short opens to nothing.
TEST_F(BoardOpenTest, OpeningAsReadGivesWhatOpeningACopyGives) {
    const BoardCipher::Sealer sealer = runSync(cipher_.sealer());
    QByteArray large(10 << 20, '\0');
    for (qsizetype i = 0; i < large.size(); ++i) {
        large[i] = char('a' + i % 23);
    }
    const QByteArray big = sealer.seal(large);
    const QByteArray small = sealer.seal(QByteArrayLiteral("{\"title\":\"سبورة\"}"));
    CountingStore otherStore(secrets_.real().service() + QStringLiteral("-other"));
    BoardCipher other(otherStore, timers_, {});
    const QByteArray foreign = runSync(other.encryptBlob(large));
    runSync(other.idle());
    runSync(otherStore.real().remove(test::kKeyEntry));

    struct Case {
        const char* name;
        QByteArray bytes;
        qsizetype cutShortBy = 0;
    };
    std::vector<Case> cases = {{"large", big},
                               {"small", small},
                               {"empty", sealer.seal(QByteArray())},
                               {"foreign", foreign},
                               {"plain", large.left(9 << 20)},
                               {"nothing", QByteArray()},
                               {"large cut short", big, 1},
                               {"large cut in the middle", big, big.size() / 2},
                               {"small cut short", small, 1}};
    for (const qsizetype at : {qsizetype(4), qsizetype(10), qsizetype(30), big.size() / 3,
                               big.size() - 17, big.size() - 1}) {
        QByteArray altered = big;
        altered[at] = char(altered[at] ^ 0x01);
        cases.push_back({"large altered", altered});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.bytes.size() << " bytes");
        const std::optional<QByteArray> expected =
            c.cutShortBy ? sealer.open(c.bytes.chopped(c.cutShortBy)) : sealer.open(c.bytes);
        for (const qsizetype chunk : {qsizetype(1) << 30, qsizetype(777'777), qsizetype(4096)}) {
            SCOPED_TRACE(chunk);
            EXPECT_EQ(openAsRead(sealer, c.bytes, chunk, c.bytes.size() - c.cutShortBy), expected);
        }
    }
}

TEST_F(BoardOpenTest, AReadFailingWhileOpeningIsThrown) {
    const BoardCipher::Sealer sealer = runSync(cipher_.sealer());
    const QByteArray big = sealer.seal(QByteArray(10 << 20, 'x'));
    for (const qsizetype failAt : {qsizetype(0), big.size() / 2}) {
        SCOPED_TRACE(failAt);
        QByteArray room(big.size(), '\0');
        qsizetype at = 0;
        EXPECT_THROW(sealer.openAsRead(room.data(), room.size(),
                                       [&](char* to, qsizetype most) {
                                           if (at > failAt) {
                                               throw std::runtime_error("the disk failed");
                                           }
                                           const qsizetype n = std::min(most, qsizetype(1) << 20);
                                           std::memcpy(to, big.constData() + at, std::size_t(n));
                                           at += n;
                                           return n;
                                       }),
                     std::runtime_error);
    }
}

// About 17 MB of JSON: opened on a worker while it is read, its text given back as read. Each
// of the reader's four threads then has more than two of the 2 MB units it gives back.
BoardDocument largeBoard() {
    BoardDocument d;
    d.id = QStringLiteral("big");
    d.title = QStringLiteral("لوحة");
    d.modifiedAt = 1'700'000'000'123'456;
    for (int s = 0; s < 2400; ++s) {
        auto stroke = std::make_shared<Stroke>();
        stroke->id = QString::number(1'700'000'000'000'000 + s);
        stroke->width = 3.5;
        for (int i = 0; i < 100; ++i) {
            const double a = s * 0.37 + i * 0.05;
            stroke->points.append(StrokePoint{s * 1.7 + std::cos(a) * 40, s * 0.9 + std::sin(a),
                                              0.3 + 0.5 * std::abs(std::sin(a * 3))});
        }
        d.strokes.append(stroke);
    }
    return d;
}

// A large board opens as its whole text reads, even where the reader has to read that text
// a second time after giving part of it back; a damaged file opens as nothing.
TEST_F(BoardOpenTest, ALargeBoardOpensAsItsWholeTextReads) {
    const BoardCipher::Sealer sealer = runSync(cipher_.sealer());
    const QByteArray text = boardToJson(largeBoard());
    ASSERT_GT(text.size(), 16 << 20);
    // A point with an "id" late in the list looks like the start of a stroke: the pieces
    // either side of it do not parse, and the text is read whole.
    const QByteArray oddText = QByteArray(text).replace(
        text.indexOf(R"(},{"x":)", text.size() * 9 / 10), 7, R"(},{"id":"q","x":)");
    const QByteArray container = sealer.seal(text);
    const QByteArray odd = sealer.seal(oddText);
    QByteArray altered = container;
    altered[altered.size() / 2] = char(altered[altered.size() / 2] ^ 0x01);

    struct Case {
        const char* name;
        QByteArray file;
        std::optional<QByteArray> board;  // as written back
    };
    const Case cases[] = {
        {"as saved", container, text},
        // The reader skips what it does not know in a point: the board is the one saved.
        {"read twice", odd, text},
        {"plain", text, text},
        {"altered", altered, std::nullopt},
        {"cut short", container.chopped(1), std::nullopt},
        {"without its tag", container.chopped(16), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dataFile(QStringLiteral("big.whiteboard.json")), c.file);
        const std::optional<BoardDocument> loaded =
            runSync(boards_.loadBoard(QStringLiteral("big")));
        ASSERT_EQ(loaded.has_value(), c.board.has_value());
        if (loaded) {
            EXPECT_EQ(boardToJson(*loaded), *c.board);
        }
    }
}

}  // namespace
}  // namespace velnor
