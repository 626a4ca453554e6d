// A large board's text read while the reader gives its pages back (SpendableText).
#include "model/board_json.h"
#include "model/large_buffer.h"
#include "model/workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velnor {
namespace {

// About 14 MB of JSON: every worker's run of pieces spans whole huge pages.
BoardDocument largeBoard() {
    BoardDocument d;
    d.id = QStringLiteral("b1");
    d.title = QStringLiteral("لوحة");
    d.modifiedAt = 1'700'000'000'123'456;
    for (int s = 0; s < 2000; ++s) {
        auto stroke = std::make_shared<Stroke>();
        stroke->id = QString::number(1'700'000'000'000'000 + s);
        stroke->width = 3.5;
        if (s % 4 == 0) {
            stroke->rec = QStringLiteral("rec_%1").arg(s);
        }
        for (int i = 0; i < 100; ++i) {
            const double a = s * 0.37 + i * 0.05;
            stroke->points.append(StrokePoint{s * 1.7 + std::cos(a) * 40, s * 0.9 + std::sin(a),
                                              0.3 + 0.5 * std::abs(std::sin(a * 3))});
        }
        d.strokes.append(stroke);
    }
    return d;
}

// The board's text, or nothing, as read from `text` (padded), with or without leave to give
// its pages back; with leave, whether it was wanted again and how many bytes read as zeros
// after.
struct Reading {
    std::optional<QByteArray> board;
    bool wantedAgain = false;
    qsizetype zeros = 0;
    qsizetype zerosFrom = 0;  // of them, from byte `from` on
};

Reading readText(const QByteArray& text, bool spend, qsizetype from = 0) {
    LargeBuffer buffer(std::size_t(text.size()) + boardJsonPadding);
    std::memcpy(buffer.data(), text.constData(), std::size_t(text.size()));
    std::memset(buffer.data() + text.size(), 0, boardJsonPadding);
    Reading r;
    std::optional<BoardDocument> d;
    if (spend) {
        SpendableText spendable(buffer.data(), buffer.size());
        d = tryBoardFromPaddedJson(QByteArrayView(buffer.data(), text.size()));
        r.wantedAgain = spendable.wantedAgain();
    } else {
        d = tryBoardFromPaddedJson(QByteArrayView(buffer.data(), text.size()));
    }
    if (d) {
        r.board = boardToJson(*d);
    }
    r.zeros = qsizetype(std::count(buffer.data(), buffer.data() + text.size(), '\0'));
    r.zerosFrom = qsizetype(std::count(buffer.data() + from, buffer.data() + text.size(), '\0'));
    return r;
}

// Read with leave to give pages back, a text reads as without, or (when the whole text would
// have been read once more after pages went) as nothing and wanted again: never otherwise.
TEST(SpentBoardText, ReadsAsTheWholeTextOrIsWantedAgain) {
    const QByteArray text = boardToJson(largeBoard());
    ASSERT_GT(text.size(), 12 << 20);
    const qsizetype late = text.size() * 9 / 10;
    const qsizetype point = text.indexOf(R"(},{"x":)", late);
    const qsizetype stroke = text.indexOf(R"(},{"id":")", late);
    ASSERT_TRUE(point > 0 && stroke > 0);
    const auto edited = [&](qsizetype at, qsizetype length, const QByteArray& with) {
        return QByteArray(text).replace(at, length, with);
    };
    struct Case {
        const char* name;
        QByteArray text;
        bool reads;        // as a board, whole
        bool wantedAgain;  // when the text is read in pieces on several workers
    };
    const Case cases[] = {
        {"as written", text, true, false},
        // Late in the list, so pieces before it went back: a point with an "id" looks like
        // the start of a stroke, and the pieces either side of it do not parse.
        {"a false cut", edited(point, 7, R"(},{"id":"q","x":)"), true, true},
        // A stroke that cannot be read is an error the pieces give as the whole text does.
        {"an unreadable stroke", edited(text.indexOf(R"("p":)", late), 4, R"("q":)"), false, false},
        {"whitespace between strokes", edited(stroke + 2, 0, " \n"), true, true},
        {"not UTF-8", edited(text.indexOf(R"("width":)", late), 0, "\xC0\xAF"), false, true},
    };
    const bool inPieces = workerCount() > 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading whole = readText(c.text, false);
        const Reading spent = readText(c.text, true);
        EXPECT_EQ(whole.board.has_value(), c.reads);
        EXPECT_EQ(spent.wantedAgain, inPieces && c.wantedAgain);
        if (spent.wantedAgain) {
            EXPECT_FALSE(spent.board.has_value());
        } else {
            EXPECT_EQ(spent.board, whole.board);
        }
        EXPECT_EQ(whole.zeros, 0) << "without leave the text stays";
    }
    if (inPieces) {
        // Whole huge pages of the stroke list went back while it was read.
        EXPECT_GE(readText(text, true).zeros, 2 << 20);
    }
}

// The same strokes spread over page 1 and three further pages, one of them empty.
BoardDocument pagedBoard() {
    BoardDocument d = largeBoard();
    const QList<StrokePtr> all = d.strokes;
    d.strokes.clear();
    d.pages = QList<BoardPage>(4);
    for (qsizetype s = 0; s < all.size(); ++s) {
        const qsizetype page = s * 4 / all.size();
        (page == 0 ? d.strokes : d.pages[page == 1 ? 0 : page].strokes).append(all[s]);
    }
    return d;
}

// Every page's stroke list is read in pieces: its pages go back as it is read.
TEST(SpentBoardText, PagesAreReadInPiecesAndGiveTheirTextBack) {
    const QByteArray text = boardToJson(pagedBoard());
    const qsizetype pages = text.indexOf(R"("pages":[)");
    const qsizetype point = text.indexOf(R"(},{"x":)", text.size() * 9 / 10);
    ASSERT_TRUE(pages > 0 && point > 0);
    ASSERT_LT(pages, text.size() / 3);
    const Reading whole = readText(text, false);
    const Reading spent = readText(text, true, pages);
    ASSERT_TRUE(whole.board.has_value());
    EXPECT_EQ(spent.board, whole.board);
    EXPECT_FALSE(spent.wantedAgain);
    if (workerCount() > 1) {
        // Whole huge pages of the further pages' lists went back, past page 1's.
        EXPECT_GE(spent.zerosFrom, 2 << 20);
        // A false cut late on the last page: the whole text would be wanted after its
        // pages went.
        const Reading cut =
            readText(QByteArray(text).replace(point, 7, R"(},{"id":"q","x":)"), true);
        EXPECT_TRUE(cut.wantedAgain);
    }
}

// Leave covers the bytes it names on its own thread only, innermost first.
TEST(SpentBoardText, LeaveCoversItsBytesOnItsThread) {
    char bytes[100] = {};
    EXPECT_EQ(SpendableText::covering(bytes, 10), nullptr);
    {
        SpendableText outer(bytes, 100);
        EXPECT_EQ(SpendableText::covering(bytes + 20, 80), &outer);
        EXPECT_EQ(SpendableText::covering(bytes + 20, 81), nullptr);
        EXPECT_EQ(SpendableText::covering(bytes - 1, 10), nullptr);
        {
            SpendableText inner(bytes + 50, 10);
            EXPECT_EQ(SpendableText::covering(bytes + 50, 10), &inner);
            EXPECT_EQ(SpendableText::covering(bytes, 100), &outer);
        }
        EXPECT_EQ(SpendableText::covering(bytes + 50, 10), &outer);
        const SpendableText* elsewhere = &outer;
        onWorkers(2, [&](std::size_t w) {
            if (w == 1) {
                elsewhere = SpendableText::covering(bytes, 10);
            }
        });
        EXPECT_EQ(elsewhere, nullptr);
    }
    EXPECT_EQ(SpendableText::covering(bytes, 10), nullptr);
}

}  // namespace
}  // namespace velnor
