// Board summaries against the full reader: the same boards give the same summaries, and every
// text the full reader refuses for its top level is refused.
#include "model/board_json.h"

#include "support/test_env.h"

#include <QDir>

#include <gtest/gtest.h>

#include <random>

namespace velnor {

void PrintTo(const std::optional<BoardSummary>& s, std::ostream* os) {
    if (!s) {
        *os << "none";
        return;
    }
    *os << s->id.toStdString() << " \"" << s->title.toStdString() << "\" " << s->modifiedAt << " ["
        << s->notebook.toStdString() << "/" << s->section.toStdString() << "] " << s->pageCount
        << " pages";
}

namespace {

void expectSameAsFullReading(const QByteArray& text) {
    SCOPED_TRACE(text.left(200).toStdString());
    const std::optional<BoardDocument> full = tryBoardFromJson(text);
    const std::optional<BoardSummary> summary = tryBoardSummaryFromJson(text);
    EXPECT_EQ(summary, full ? std::optional(summaryOf(*full)) : std::nullopt);
}

// Texts full of what a bracket matcher can trip over: brackets, quotes and backslashes in
// strings, at every offset of a 64-byte block.
QString trickyText(std::mt19937& random, int length) {
    static const char16_t pieces[] = u"[]{}\"\\\\\"ab,:ص ";
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 2);
    QString text;
    for (int i = 0; i < length; ++i) {
        text += QChar(pieces[pick(random)]);
    }
    return text;
}

BoardDocument trickyBoard(int seed) {
    std::mt19937 random{unsigned(seed)};
    BoardDocument d;
    d.id = QStringLiteral("b1700000000000000");
    d.title = trickyText(random, 9);
    d.notebook = QStringLiteral("دفتر \"1\"");
    d.section = trickyText(random, 3);
    d.modifiedAt = 1'700'000'000'123'456;
    for (int page = 0; page < 3; ++page) {
        BoardPage content;
        for (int i = 0; i < 20; ++i) {
            auto stroke = std::make_shared<Stroke>();
            stroke->id = trickyText(random, i % 7);
            stroke->width = 2;
            stroke->points = {StrokePoint{1.5, 2, 0.5}, StrokePoint{-3, 4e-7, 1}};
            content.strokes.append(stroke);
            auto note = std::make_shared<StickyNote>();
            note->id = QStringLiteral("st_%1").arg(i);
            note->text = trickyText(random, 1 + i * 5);
            content.elements.append(note);
        }
        if (page == 0) {
            d.strokes = content.strokes;
            d.elements = content.elements;
        } else {
            d.pages.append(content);
        }
    }
    return d;
}

const QByteArray kSummaryHead = R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z")";

TEST(BoardSummary, WrittenBoardsAndFixturesSummariseAsTheyRead) {
    for (int seed = 0; seed < 40; ++seed) {
        const QByteArray text = boardToJson(trickyBoard(seed));
        ASSERT_TRUE(tryBoardFromJson(text).has_value());
        expectSameAsFullReading(text);
        // The same text spaced out, and shifted against the blocks of the bracket matcher.
        QByteArray spaced = text;
        spaced.replace(",", "  , ").replace("\":", "\" : ");
        const std::optional<BoardDocument> full = tryBoardFromJson(spaced);
        ASSERT_TRUE(full.has_value());
        expectSameAsFullReading(QByteArray(seed % 64, ' ') + spaced + "\r\n");
        // Read without the strokes: a stroke the full reader refuses does not hide the card.
        QByteArray damaged = spaced;
        damaged.replace("\"strokes\" : [", "\"strokes\" : [{\"id\":5},");
        ASSERT_EQ(tryBoardFromJson(damaged), std::nullopt);
        EXPECT_EQ(tryBoardSummaryFromJson(damaged), summaryOf(*full));
    }
    const QDir dir(QStringLiteral(VELNOR_FIXTURES_DIR "/boards"));
    const QStringList names = dir.entryList({QStringLiteral("*.json")}, QDir::Files);
    ASSERT_GE(names.size(), 10);
    for (const QString& name : names) {
        expectSameAsFullReading(test::readFile(dir.filePath(name)));
    }
}

TEST(BoardSummary, TopLevelFaultsAreRefusedAsTheFullReaderRefusesThem) {
    const QByteArray texts[] = {
        "",
        "null",
        "[]",
        "{}",
        kSummaryHead + "}",
        "\xEF\xBB\xBF" + kSummaryHead + "}",
        kSummaryHead + "} x",
        kSummaryHead + "}" + QByteArray(1, '\0'),
        kSummaryHead + ",}",
        kSummaryHead + R"(,"title":"a","title":5})",
        kSummaryHead + R"(,"title":5})",
        kSummaryHead + R"(,"title":null,"notebook":null,"section":"ق"})",
        kSummaryHead + R"(,"title":"\uD83D\uDE00 \u00e9 \/ \"q\""})",
        kSummaryHead + R"(,"title":"\uDC00"})",
        kSummaryHead + "," + "\"title\":\"\xC3\x28\"}",
        kSummaryHead + R"(,"notebook":["n"]})",
        kSummaryHead + R"(,"section":{}})",
        R"({"version":5,"modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"version":5,"id":null,"modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"version":5,"id":"b","modifiedAt":"yesterday"})",
        R"({"version":5,"id":"b","modifiedAt":5})",
        R"({"\u0069d":"b","modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"id":"b","id":7,"modifiedAt":"2024-01-01T00:00:00Z","modifiedAt":"x"})",
        R"({"version":"5","id":"b","modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"version":1e300,"id":"b","modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"version":18446744073709551616,"id":"b","modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"version":4.9,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":[{},{}]})",
        R"({"version":5.5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":[{},{}]})",
        R"({"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":[{},{}]})",
        kSummaryHead + R"(,"pages":"text"})",
        kSummaryHead + R"(,"pages":{"strokes":[]}})",
        kSummaryHead + R"(,"pages":[5]})",
        kSummaryHead + R"(,"pages":[{"strokes":5}]})",
        kSummaryHead + R"(,"pages":[{"elements":{}}]})",
        kSummaryHead + R"(,"pages":[{"strokes":null,"elements":[]},{"x":[1,2]}],"pages":[{}]})",
        kSummaryHead + R"(,"pages":[{"x":[01]}]})",
        kSummaryHead + R"(,"pages":[{}],"page":"x"})",
        kSummaryHead + R"(,"pages":[{}],"page":1e300})",
        kSummaryHead + R"(,"paper":-1})",
        kSummaryHead + R"(,"paper":4294967296})",
        kSummaryHead + R"(,"paper":4294967295.5})",
        kSummaryHead + R"(,"background":5})",
        kSummaryHead + R"(,"x":[01]})",
        kSummaryHead + R"(,"x":[1,]})",
        kSummaryHead + R"(,"x":{"a":1,}})",
        kSummaryHead + R"(,"x":1e400})",
        kSummaryHead + R"(,"strokes":null,"elements":null})",
        kSummaryHead + R"(,"strokes":5})",
        kSummaryHead + R"(,"elements":{}})",
        kSummaryHead + R"(,"strokes":[],"strokes":5})",
        kSummaryHead + R"(,"strokes":[{"id":"]"}])",
    };
    for (const QByteArray& text : texts) {
        expectSameAsFullReading(text);
    }
}

TEST(BoardSummary, EveryTruncationOfABoardIsRefused) {
    const QByteArray text = boardToJson(trickyBoard(7));
    for (qsizetype size = 0; size < text.size(); size += 1 + size / 50) {
        SCOPED_TRACE(size);
        EXPECT_EQ(tryBoardSummaryFromJson(text.first(size)), std::nullopt);
    }
}

TEST(BoardSummary, TheInsideOfStrokesAndElementsIsNotRead) {
    // Damage the full reader refuses, within a stroke and an element: the card still shows.
    for (const QByteArray& text :
         {kSummaryHead + R"(,"strokes":[{"id":5,"points":"none"}]})",
          kSummaryHead + R"(,"elements":[{"type":"text"}],"pages":[{"strokes":[[[]]]}]})"}) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(tryBoardFromJson(text), std::nullopt);
        const std::optional<BoardSummary> summary = tryBoardSummaryFromJson(text);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->id, QStringLiteral("b"));
    }
}

}  // namespace
}  // namespace velnor
