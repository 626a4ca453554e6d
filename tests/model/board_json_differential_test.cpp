// The board reader and writer against the RapidJSON code they replaced: the same boards,
// the same refusals with the same texts, the same bytes.
#include "board_json_reference.h"

#include "model/board_json.h"
#include "support/test_env.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace velnor {
namespace {

// What a reader made of a text: the board as the old writer puts it, or the refusal.
struct Outcome {
    bool read = false;
    QByteArray board;
    std::string error;

    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << (o.read ? "read " + o.board.left(300).toStdString() : "refused: " + o.error);
}

template <typename Read>
Outcome outcomeOf(Read&& read) {
    Outcome o;
    try {
        o.board = read();
        o.read = true;
    } catch (const BoardFormatError& e) {
        o.error = e.what();
    }
    return o;
}

Outcome newBoard(QByteArrayView text) {
    return outcomeOf([&] { return reference::boardToJson(boardFromJson(text)); });
}
Outcome oldBoard(QByteArrayView text) {
    return outcomeOf([&] { return reference::boardToJson(reference::boardFromJson(text)); });
}
Outcome newElement(QByteArrayView text) {
    return outcomeOf([&] { return reference::elementToJson(*elementFromJson(text)); });
}
Outcome oldElement(QByteArrayView text) {
    return outcomeOf([&] { return reference::elementToJson(*reference::elementFromJson(text)); });
}

// A board like the benchmark's, with every optional stroke and point key in use and numbers
// of many sizes, spread over two pages.
BoardDocument generatedBoard(int strokes, int points) {
    BoardDocument d;
    d.id = QStringLiteral("b1700000000000000");
    d.title = QStringLiteral("لوحة كبيرة \"مقتبسة\"\n");
    d.modifiedAt = 1'700'000'000'123'456;
    d.pages = {BoardPage{}};
    d.page = 1;
    const double extremes[] = {-0.0, 5e-324,  1.7976931348623157e308, 1e21, 1e-7,   1e20,
                               0.1,  -1e-300, 123456789.125,          3.0,  2.5e-5, 1e300};
    for (int s = 0; s < strokes; ++s) {
        auto stroke = std::make_shared<Stroke>();
        stroke->id = QString::number(1'700'000'000'000'000 + s);
        stroke->color = 0xFF1976D2 + Argb(s);
        stroke->width = 3.5 + s % 7;
        stroke->style = StrokeStyle(s % int(enumCount<StrokeStyle>()));
        stroke->locked = s % 3 == 0;
        stroke->flat = s % 5 == 0;
        stroke->cs = s % 2 == 0;
        stroke->ce = s % 7 == 0;
        if (s % 4 == 0) {
            stroke->rec = QStringLiteral("rec_%1").arg(s);
            stroke->at = std::int64_t(s) * 1'000'003 - 7;
        }
        stroke->ly = s % 5;
        stroke->points.reserve(points);
        for (int i = 0; i < points; ++i) {
            const double a = s * 0.37 + i * 0.05;
            StrokePoint p{s * 1.7 + std::cos(a) * 40, s * 0.9 + std::sin(a) * 40,
                          0.3 + 0.5 * std::abs(std::sin(a * 3))};
            if (i % 3 == 0) {
                p.w = std::abs(std::cos(a)) * 9;
            }
            if (i % 4 == 1) {
                p.t = std::sin(a) * 1.5;
            }
            if (i == 0) {
                p.x = extremes[s % std::size(extremes)];
            }
            stroke->points.append(p);
        }
        (s % 10 == 9 ? d.pages[0].strokes : d.strokes).append(stroke);
    }
    return d;
}

QList<QByteArray> fixtureTexts() {
    QList<QByteArray> texts;
    const QDir dir(QStringLiteral(VELNOR_FIXTURES_DIR "/boards"));
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        texts.append(test::readFile(dir.filePath(name)));
    }
    return texts;
}

const QByteArray kHead = R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z",)";

QByteArray withStroke(const QByteArray& stroke) {
    return kHead + R"("strokes":[)" + stroke + "]}";
}
QByteArray withElement(const QByteArray& element) {
    return kHead + R"("elements":[)" + element + "]}";
}

// Elements of every kind, each complete, with defaults left out, and with faults, including
// several faults at once (the one reported first must not change).
const char* const kElements[] = {
    R"({"type":"image","id":"i","assetName":"a.png","label":"l","pixelWidth":2,"pixelHeight":3,)"
    R"("x":1,"y":2,"width":3,"height":4,"locked":true,"pdfAsset":"d.pdf","pdfPage":2,)"
    R"("latex":"x^2","rotation":0.5})",
    R"({"id":"i","assetName":"a.png","pixelWidth":2.9,"pixelHeight":-3,"x":1,"y":2,"width":3,"height":4})",
    R"({"type":"image","x":"a","pixelHeight":"b"})",
    R"({"type":"image","id":1,"assetName":2})",
    R"({"type":"image","id":"i","x":1,"y":2,"width":3,"height":4,"assetName":"a","pixelWidth":1e10})",
    R"({"type":"text","id":"t","x":1,"y":2,"text":"نص","fontFamily":"F","fontSize":12,"color":5})",
    R"({"type":"text","id":"t","x":1,"y":2})",
    R"({"type":"text","x":1,"y":"2","color":-1})",
    R"({"type":"sticky","id":"s","x":1,"y":2,"noteColor":4294967295,"text":"a\u0000b"})",
    R"({"type":"sticky","id":"s","x":1,"y":2,"noteColor":4294967296})",
    R"({"type":"shape","id":"h","x":1,"y":2,"kind":"ellipse","fill":1,"stroke":2,"strokeWidth":3,"text":"t"})",
    R"({"type":"shape","id":"h","x":1,"y":2,"kind":"circle","fill":null})",
    R"({"type":"shape","id":"h","x":1,"y":2,"kind":5})",
    R"({"type":"connector","id":"c","start":{"x":1,"y":2,"target":"h","anchor":"left"},)"
    R"("end":{"x":3},"style":"elbow","arrow":false,"color":7,"strokeWidth":2,"locked":true})",
    R"({"type":"connector","id":"c","start":{},"end":{},"style":1,"arrow":"no","color":"c"})",
    R"({"type":"connector","id":"c","start":[],"end":5})",
    R"({"type":"connector","start":{"x":"a"}})",
    R"({"type":"table","id":"t","x":1,"y":2,"colWidths":[100,"x",50],"cells":[["a",1],"r",["b"]]})",
    R"({"type":"table","id":"t","x":1,"y":2,"colWidths":5,"rowHeights":[1,2,3],"header":false,)"
    R"("borderColor":3,"borderWidth":2,"fill":9,"fontSize":10,"textColor":8,"rotation":1})",
    R"({"type":"table","id":"t","x":1,"y":2,"header":"yes","textColor":"x","fill":-5})",
    R"({"type":"table","x":"1","fontSize":"big","borderWidth":"w"})",
    R"({"type":5,"id":"i","assetName":"a","pixelWidth":1,"pixelHeight":1,"x":0,"y":0,"width":1,"height":1})",
    R"({"type":"text","id":"a","id":"b","x":1,"x":"second","y":2})",
    R"({"type":"te\u0078t","\u0069d":"e","x":1,"y":2})",
    R"([])",
    R"({"type":"text","id":"t","x":1e400,"y":2})",
};

// Strokes with faults in every key and more than one fault at once.
const char* const kStrokes[] = {
    R"({"id":"1","color":0,"width":1,"points":[{"x":0,"y":0,"p":1}]})",
    R"({"id":"1","color":0,"width":1,"style":"marker","locked":true,"flat":true,"cs":true,)"
    R"("ce":true,"rec":"r","at":-5,"ly":3,"points":[{"x":0,"y":0,"p":1,"w":2,"t":0.5}]})",
    R"({"id":"1","color":0,"width":1,"style":null,"rec":null,"at":null,"ly":null,"points":[]})",
    R"({"points":"x","id":2,"color":"c"})",
    R"({"id":"1","width":"w","points":[]})",
    R"({"id":"1","color":0,"width":1,"at":9223372036854775807,"points":[]})",
    R"({"id":"1","color":0,"width":1,"at":9223372036854775808,"points":[]})",
    R"({"id":"1","color":0,"width":1,"at":-9223372036854775809,"points":[]})",
    R"({"id":"1","color":0,"width":1,"at":1.5e19,"points":[]})",
    R"({"id":"1","color":0,"width":1,"at":-9.2233720368547758e18,"points":[]})",
    R"({"id":"1","color":0,"width":1,"ly":2147483648,"points":[]})",
    R"({"id":"1","color":0,"width":1,"ly":-2147483648.9,"points":[]})",
    R"({"id":"1","color":4294967295.7,"width":1,"points":[]})",
    R"({"id":"1","color":18446744073709551616,"width":1,"points":[]})",
    R"({"id":"1","color":123456789012345678901234567890,"width":1,"points":[]})",
    R"({"id":"1","color":0,"width":123456789012345678901234567890,"points":[]})",
    R"({"id":"1","color":0,"width":18446744073709551615,"points":[]})",
    R"({"id":"1","color":0,"width":-0,"points":[{"x":-0.0,"y":1e-400,"p":1E2}]})",
    R"({"id":"1","color":0,"width":1,"points":[{"x":0.1000000000000000055511151231257827,)"
    R"("y":2.2250738585072011e-308,"p":4.9406564584124654e-324}]})",
    R"({"id":"1","color":0,"width":1,"points":[{"x":0,"y":0,"p":1,"x":"second"}]})",
    R"({"id":"1","color":0,"width":1,"points":[{"y":"a","p":null}]})",
    R"({"id":"1","color":0,"width":1,"points":[{"x":0,"y":0,"p":1,"w":"w","t":"t"}]})",
    R"({"id":"1","color":0,"width":1,"points":[{"x":0,"y":0,"p":1,"w":null,"t":null}]})",
    R"({"id":"1","color":0,"width":1,"points":[{"\u0078":0,"y":0,"p":1,"xx":"skip"}]})",
    R"({"id":"1","color":0,"width":1,"points":[{"x":0,"y":0,"p":1},7]})",
    R"({"id":"1","id":2,"color":0,"width":1,"points":[],"points":5})",
    R"({"id":"1","color":0,"width":1,"locked":1,"flat":"f","points":[]})",
    R"({"id":"1","color":0,"width":1,"points":[{"x":0,"y":0,"p":1e309}]})",
};

// Whole texts that are hostile or merely odd.
QList<QByteArray> oddTexts() {
    const QByteArray stroke = kStrokes[0];
    QList<QByteArray> texts = {
        QByteArray(),
        "",
        " ",
        "null",
        "5",
        "[]",
        "{}",
        "\xEF\xBB\xBF" + withStroke(stroke),
        withStroke(stroke) + QByteArray(1, '\0') + "garbage",
        withStroke(stroke) + " x",
        kHead + R"("title":"\uDC00"})",
        kHead + R"("title":"\uD800"})",
        kHead + R"("title":"\uD83D\uDE00 \u00e9 \/"})",
        kHead + "\"title\":\"\xC3\x28\"}",
        kHead + "\"title\":\"\xED\xA0\x80\"}",
        kHead + "\"title\":\"\xF4\x90\x80\x80\"}",
        kHead + "\"title\":\"\xC0\xAF\"}",
        kHead + "\"title\":\"a\tb\"}",
        kHead + "\"title\":\"a\x7F\"}",
        kHead + R"("title":"a\qb"})",
        kHead + R"("x":[01]})",
        kHead + R"("x":[.5]})",
        kHead + R"("x":[1.]})",
        kHead + R"("x":[-]})",
        kHead + R"("x":[1e]})",
        kHead + R"("x":[tru]})",
        kHead + R"("x":[1,]})",
        kHead + R"("x":{"a":1,}})",
        kHead + R"("x":1e400})",
        kHead + R"("x":-1e400})",
        kHead + R"("x":123456789012345678901234567890})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"version":1e300,"id":"b","modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"version":18446744073709551616,"id":"b","modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"version":4.9,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":[{}],"page":1})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":[{},{}],"page":9})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":[{}],"page":-9e18})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":[{}],"page":"1"})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":{"a":1},"page":1})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":[5]})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","pages":[{"strokes":5}]})",
        R"({"version":"5","id":"b","modifiedAt":"2024-01-01T00:00:00Z"})",
        R"({"version":5,"id":"b","modifiedAt":"2024-13-01T00:00:00Z"})",
        R"({"version":5,"id":"b","modifiedAt":5})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","paper":-1})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","paper":4278190080,)"
        R"("background":"dots","notebook":"n","section":"s","title":"t","strokes":null})",
        R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z","background":1})",
        R"({"id":"b","id":"c","modifiedAt":"2024-01-01T00:00:00Z","modifiedAt":"x"})",
        R"({"id":"b","modifiedAt":"2024-01-01T00:00:00Z","strokes":[5],"elements":[5]})",
    };
    // Nesting just at the limit and just beyond it, valid and not.
    for (const int depth : {255, 256, 257}) {
        texts.append(kHead + R"("x":)" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') +
                     "}");
        texts.append(kHead + R"("x":)" + QByteArray(depth - 1, '[') + "}");
        texts.append(kHead + R"("x":")" + QByteArray(depth, '[') + "\"}");
    }
    texts.append(QByteArray(200000, '['));
    texts.append(QByteArray(200000, '{'));
    texts.append(kHead + R"("x":)" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}");
    for (const char* s : kStrokes) {
        texts.append(withStroke(s));
    }
    for (const char* e : kElements) {
        texts.append(withElement(e));
    }
    return texts;
}

// The padded reader, with bytes after the text that would change it if they were read as
// part of it.
Outcome paddedBoard(QByteArrayView text) {
    const QByteArray junk = QByteArray(qsizetype(boardJsonPadding), '\\').replace(0, 3, "\"[{");
    const QByteArray buffer = text.toByteArray() + junk;
    const std::optional<BoardDocument> d =
        tryBoardFromPaddedJson(QByteArrayView(buffer).first(text.size()));
    Outcome o;
    if (d) {
        o.read = true;
        o.board = reference::boardToJson(*d);
    }
    return o;
}

void expectSameReading(const QList<QByteArray>& texts) {
    for (qsizetype i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "text " << i << ": " << texts[i].left(200).toStdString());
        const Outcome expected = oldBoard(texts[i]);
        const Outcome actual = newBoard(texts[i]);
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(tryBoardFromJson(texts[i]).has_value(), expected.read);
        EXPECT_EQ(paddedBoard(texts[i]), (Outcome{expected.read, expected.board, {}}));
    }
}

TEST(BoardJsonAgainstRapidJson, FixturesAndOddTextsReadAlike) {
    const QList<QByteArray> fixtures = fixtureTexts();
    ASSERT_GE(fixtures.size(), 10);
    expectSameReading(fixtures);
    expectSameReading(oddTexts());
}

TEST(BoardJsonAgainstRapidJson, ElementTextsReadAlike) {
    for (const char* e : kElements) {
        SCOPED_TRACE(e);
        const Outcome expected = oldElement(e);
        EXPECT_EQ(newElement(e), expected);
        if (expected.read) {
            EXPECT_EQ(elementToJson(*elementFromJson(e)),
                      reference::elementToJson(*reference::elementFromJson(e)));
        }
    }
}

TEST(BoardJsonAgainstRapidJson, DamagedCopiesOfALargeBoardReadAlike) {
    const QByteArray text = reference::boardToJson(generatedBoard(1200, 6));
    ASSERT_EQ(newBoard(text), oldBoard(text));
    ASSERT_TRUE(newBoard(text).read);

    std::mt19937 random(20240601);
    QList<QByteArray> damaged;
    for (int i = 0; i < 6; ++i) {
        damaged.append(text.left(qsizetype(random() % std::uint32_t(text.size()))));
    }
    for (int i = 0; i < 12; ++i) {
        QByteArray copy = text;
        const qsizetype at = qsizetype(random() % std::uint32_t(copy.size()));
        copy[at] = char(copy[at] ^ (1 << (random() % 8)));
        damaged.append(copy);
    }
    // Faults in the last strokes and in two runs at once: the earliest is reported.
    QByteArray late = text;
    late.replace(late.lastIndexOf("\"p\":"), 4, "\"q\":");
    damaged.append(late);
    QByteArray twice = late;
    twice.replace(twice.indexOf("\"width\":", twice.size() / 2), 8, "\"wodth\":");
    damaged.append(twice);
    expectSameReading(damaged);
}

// A large board's top-level strokes are cut at the writer's boundaries and parsed apart;
// texts that look cut alike but are not, or that the pieces would read otherwise, must read
// as the whole text does.
TEST(BoardJsonAgainstRapidJson, TextsCutIntoPiecesReadAsTheWholeText) {
    const QByteArray text = reference::boardToJson(generatedBoard(1200, 6));
    ASSERT_GT(text.size(), 256 * 1024) << "large enough to be read in pieces";
    const qsizetype middle = text.indexOf(R"(},{"id":")", text.size() / 2);
    const qsizetype point = text.indexOf(R"(},{"x":)", text.size() / 3);
    const qsizetype pointsEnd = text.indexOf("}]}", text.size() / 4);
    const qsizetype listEnd = text.indexOf(R"(}],"elements":)");
    ASSERT_TRUE(middle > 0 && point > 0 && pointsEnd > 0 && listEnd > 0);
    const auto edited = [&](qsizetype at, qsizetype length, const QByteArray& with) {
        return QByteArray(text).replace(at, length, with);
    };
    const auto nested = [](int depth) {
        return R"("deep":)" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",";
    };
    // Inside a stroke, after its id, so the boundary before it still looks like one.
    const qsizetype inStroke = text.indexOf(R"("color":)", middle);
    const qsizetype wrongWidth = text.indexOf(R"("width":)", text.size() / 5);
    const QList<QByteArray> texts = {
        text,
        // A point with an "id" key looks like the start of a stroke.
        edited(point, 3, R"(},{"id":"q","x":)"),
        // A stroke with an "elements" key after its points looks like the end of the list.
        edited(pointsEnd, 3, R"(}],"elements":[]})"),
        // The first "strokes" list is an element's, not the board's.
        QByteArray(text).replace(R"("strokes":[)",
                                 R"("elements":[{"type":"text","id":"t","x":0,"y":0,)"
                                 R"("strokes":[{"id":"s"}]}],"strokes":[)"),
        // A second top-level list after the first: the first is the one read.
        edited(listEnd, 14,
               R"(}],"strokes":[{"id":"s","color":1,"width":1,"points":[]}],"elements":)"),
        // Nesting at the limit of the whole text, and one level beyond it.
        edited(inStroke, 0, nested(253)),
        edited(inStroke, 0, nested(254)),
        // An entry that is not an object; a stroke that cannot be read before a piece that
        // does not parse; bytes that are not UTF-8; whitespace between strokes.
        edited(text.indexOf(R"("strokes":[)") + 11, 0, "5,"),
        edited(wrongWidth, 8, R"("width":"w","wodth":)")
            .insert(text.indexOf(R"("p":)", wrongWidth + 3000) + 4, '-'),
        edited(inStroke, 0, "\xC0\xAF"),
        edited(middle + 2, 0, " \n"),
    };
    expectSameReading(texts);
    EXPECT_TRUE(newBoard(texts[5]).read);
    EXPECT_EQ(newBoard(texts[6]).error, "nested too deeply");
}

// A board whose strokes lie on several pages, with an empty page, elements between the
// lists and, with `firstEmpty`, no strokes on page 1.
BoardDocument pagedBoard(bool firstEmpty) {
    BoardDocument d = generatedBoard(1600, 6);
    QList<StrokePtr> all = d.strokes + d.pages[0].strokes;
    d.strokes.clear();
    d.pages = QList<BoardPage>(4);
    d.page = 2;
    for (qsizetype s = 0; s < all.size(); ++s) {
        const int page = int(s % 5);
        if (page == 0) {
            (firstEmpty ? d.pages[3].strokes : d.strokes).append(all[s]);
        } else if (page != 2) {
            d.pages[page == 1 ? 0 : page - 1].strokes.append(all[s]);
        }
    }
    // pages[1] stays empty.
    for (int i = 0; i < 3; ++i) {
        auto text = std::make_shared<TextElement>();
        text->id = QStringLiteral("t%1").arg(i);
        text->x = i;
        text->y = -i;
        text->text = QStringLiteral("نص \"%1\" {\"id\":\"x\"}").arg(i);
        (i == 0 ? d.elements : d.pages[i == 1 ? 0 : 2].elements).append(text);
    }
    return d;
}

// Every page's stroke list is cut and parsed apart as the top-level one is; texts whose page
// lists look cut alike but are not, or that the pieces would read otherwise, must read as
// the whole text does.
TEST(BoardJsonAgainstRapidJson, PagesCutIntoPiecesReadAsTheWholeText) {
    const QByteArray text = reference::boardToJson(pagedBoard(false));
    const QByteArray firstEmpty = reference::boardToJson(pagedBoard(true));
    ASSERT_GT(text.size(), 256 * 1024) << "large enough to be read in pieces";
    ASSERT_GT(firstEmpty.size(), 256 * 1024);
    const qsizetype pages = text.indexOf(R"("pages":[)");
    const qsizetype empty = text.indexOf(R"({"strokes":[],"elements":[]})", pages);
    const qsizetype lastPage = text.lastIndexOf(R"({"strokes":[{)");
    const qsizetype point = text.indexOf(R"(},{"x":)", lastPage + 2000);
    const qsizetype pointsEnd = text.indexOf("}]}", lastPage + 3000);
    const qsizetype inStroke = text.indexOf(R"("color":)", lastPage);
    const qsizetype topColor = text.indexOf(R"("color":)");
    const qsizetype pageWidth = text.indexOf(R"("width":)", lastPage + 5000);
    ASSERT_TRUE(pages > 0 && empty > pages && lastPage > empty && point > 0 && pointsEnd > 0 &&
                inStroke > 0 && topColor > 0 && pageWidth > 0);
    ASSERT_EQ(text.count(R"("strokes":[{)"), 4) << "page 1 and three further pages have strokes";
    const auto edited = [&](qsizetype at, qsizetype length, const QByteArray& with) {
        return QByteArray(text).replace(at, length, with);
    };
    const auto nested = [](int depth) {
        return R"("deep":)" + QByteArray(depth, '[') + QByteArray(depth, ']') + ",";
    };
    const QList<QByteArray> texts = {
        text,
        firstEmpty,
        // A page without "strokes", and one whose strokes look like the marker of a list.
        edited(empty, 28, R"({"elements":[]})"),
        edited(empty, 28, R"({"strokes":[7305962184000001],"elements":[]})"),
        // Pages before version 5 are not read, nor a list under another key.
        QByteArray(text).replace(R"("version":5)", R"("version":4)"),
        edited(lastPage, 12, R"({"x\"strokes":[)"),
        // A point with an "id" key looks like the start of a stroke; a stroke with an
        // "elements" key after its points looks like the end of the list.
        edited(point, 3, R"(},{"id":"q","x":)"),
        edited(pointsEnd, 3, R"(}],"elements":[]})"),
        // Nesting in a page's stroke at the limit of the whole text, and one level beyond.
        edited(inStroke, 0, nested(251)),
        edited(inStroke, 0, nested(252)),
        // Strokes that cannot be read on page 1 and on a further page: pages are read first.
        edited(pageWidth, 8, R"("width":"w","wodth":)")
            .replace(topColor, 8, R"("color":"c","cylor":)"),
        edited(topColor, 8, R"("color":"c","cylor":)"),
    };
    expectSameReading(texts);
    EXPECT_TRUE(newBoard(texts[8]).read);
    EXPECT_EQ(newBoard(texts[9]).error, "nested too deeply");
    EXPECT_EQ(newBoard(texts[10]).error, R"(not a number: "width")");
    EXPECT_EQ(newBoard(texts[11]).error, R"(not a number: "color")");
}

TEST(BoardJsonAgainstRapidJson, TheWriterMakesTheSameBytes) {
    BoardDocument odd = generatedBoard(40, 30);
    odd.notebook = QStringLiteral("دفتر");
    odd.section = QStringLiteral("a\"b\\c/d\b\f\n\r\t") + QChar(0) + QChar(0x1F) + QChar(0x7F);
    const auto edit = [&](qsizetype i, const std::function<void(Stroke&)>& change) {
        auto copy = std::make_shared<Stroke>(*odd.strokes[i]);
        change(*copy);
        odd.strokes[i] = copy;
    };
    edit(0, [](Stroke& s) { s.id = QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00); });
    edit(1, [](Stroke& s) { s.id = QString::fromUtf8("\xF0\x9F\x98\x80"); });
    edit(2, [](Stroke& s) { s.width = NAN; });
    edit(3, [](Stroke& s) { s.points[1].x = INFINITY; });
    edit(4, [](Stroke& s) { s.points[1].y = -INFINITY; });
    odd.paper = 0;
    for (const char* e : kElements) {
        try {
            odd.elements.append(elementFromJson(e));
        } catch (const BoardFormatError&) {
        }
    }
    // Numbers far longer than usual, in a list long enough to be written by several workers.
    BoardDocument longNumbers = generatedBoard(1200, 100);
    for (StrokePtr& stroke : longNumbers.strokes) {
        auto copy = std::make_shared<Stroke>(*stroke);
        for (StrokePoint& p : copy->points) {
            p = StrokePoint{-1.2345678901234567e-300, -0.000012345678901234567,
                            -1234567890123456789012.0, -2.2250738585072014e-308,
                            -1.2345678901234567e21};
        }
        stroke = copy;
    }
    QList<BoardDocument> documents = {odd, generatedBoard(3000, 20), longNumbers};
    for (const QByteArray& text : fixtureTexts() + oddTexts()) {
        if (std::optional<BoardDocument> d = tryBoardFromJson(text)) {
            documents.append(*d);
        }
    }
    for (qsizetype i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(boardToJson(documents[i]), reference::boardToJson(documents[i]));
    }
}

// Large lists are cut into runs for workers by their estimated size; the runs joined must be
// the one-thread writer's bytes wherever the cuts fall: lists below, around and above the
// size that starts workers and the sizes that add one, fewer strokes than workers, runs
// that outgrow their estimate, on pages, with elements and Arabic text.
TEST(BoardJsonAgainstRapidJson, ListsCutIntoRunsMakeTheOneThreadBytes) {
    const auto withText = [](BoardDocument d) {
        auto text = std::make_shared<TextElement>();
        text->id = QStringLiteral("t1");
        text->text = QStringLiteral("مرحبا \"بالعالم\"\nسطر");
        d.elements.append(text);
        d.pages.append(BoardPage{});
        d.pages.back().elements.append(text);
        return d;
    };
    QList<BoardDocument> documents;
    // Workers start at about 136 strokes of these, a third and a fourth at about 204 and 272.
    for (int strokes = 2; strokes <= 300; strokes += strokes < 100 ? 14 : 4) {
        documents.append(withText(generatedBoard(strokes, 40)));
    }
    // A page's list as large as the board's, strokes with Arabic ids (their estimate allows
    // for escapes) and a few huge strokes.
    BoardDocument paged = withText(generatedBoard(300, 40));
    paged.pages.back().strokes = paged.strokes;
    for (qsizetype i = 0; i < paged.strokes.size(); i += 7) {
        auto copy = std::make_shared<Stroke>(*paged.strokes[i]);
        copy->id = QStringLiteral("خط_") + QString::number(i);
        paged.strokes[i] = copy;
    }
    documents.append(paged);
    for (const int huge : {1, 2, 3, 5}) {
        documents.append(withText(generatedBoard(huge, 9000)));
    }
    // Points with three numbers of the longest spelling outgrow their estimate: in every
    // run, and so the whole text, or only in the last strokes.
    for (const bool all : {true, false}) {
        BoardDocument longNumbers = generatedBoard(600, 40);
        for (qsizetype s = all ? 0 : longNumbers.strokes.size() - 3; s < longNumbers.strokes.size();
             ++s) {
            auto copy = std::make_shared<Stroke>(*longNumbers.strokes[s]);
            for (StrokePoint& p : copy->points) {
                p = StrokePoint{-1.2345678901234567e-300, -2.2250738585072014e-308,
                                -1.2345678901234567e-300};
            }
            longNumbers.strokes[s] = copy;
        }
        documents.append(longNumbers);
    }
    for (qsizetype i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "board " << i << ", " << documents[i].strokes.size() << " strokes");
        const QByteArray expected = reference::boardToJson(documents[i]);
        ASSERT_EQ(boardToJson(documents[i]), expected);
        const QByteArray roomy = boardToJsonWithRoom(documents[i], 20, 16);
        ASSERT_EQ(roomy.size(), 20 + expected.size() + 16);
        ASSERT_EQ(roomy.mid(20, expected.size()), expected);
    }
}

TEST(BoardJsonAgainstRapidJson, ABenchmarkSizedBoardRoundTrips) {
    const BoardDocument board = generatedBoard(2000, 100);
    const QByteArray text = boardToJson(board);
    EXPECT_EQ(text, reference::boardToJson(board));
    const BoardDocument back = boardFromJson(text);
    EXPECT_EQ(boardToJson(back), text);
    EXPECT_EQ(reference::boardToJson(reference::boardFromJson(text)), text);
    ASSERT_EQ(back.strokes.size(), board.strokes.size());
    for (qsizetype s = 0; s < back.strokes.size(); ++s) {
        ASSERT_EQ(back.strokes[s]->id, board.strokes[s]->id);
        const QList<StrokePoint>& read = back.strokes[s]->points;
        QList<StrokePoint> written = board.strokes[s]->points;
        for (StrokePoint& p : written) {
            p.t = std::round(p.t * 100) / 100;  // the file keeps two decimals of the tilt
        }
        ASSERT_EQ(read, written) << "stroke " << s;
    }
}

}  // namespace
}  // namespace velnor
