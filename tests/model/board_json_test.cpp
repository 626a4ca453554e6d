#include "model/board_json.h"

#include "support/test_env.h"

#include <QString>

#include <gtest/gtest.h>

#include <ctime>

namespace velnor {
namespace {

QByteArray fixture(const char* name) {
    return test::readFile(QStringLiteral(VELNOR_FIXTURES_DIR "/boards/") + QLatin1String(name));
}

BoardDocument minimalBoard() {
    BoardDocument d;
    d.id = QStringLiteral("b1");
    d.modifiedAt = *std::optional<std::int64_t>(1'704'099'600'000'000);  // 2024-01-01T09:00Z
    return d;
}

StrokePtr strokeWith(std::function<void(Stroke&)> edit) {
    auto s = std::make_shared<Stroke>();
    s->id = QStringLiteral("1");
    s->width = 2;
    edit(*s);
    return s;
}

TEST(BoardWriter, AOnePageBoardHasExactlyTheMandatoryKeysInOrder) {
    EXPECT_EQ(boardToJson(minimalBoard()),
              QByteArray(R"({"version":5,"background":"plain","id":"b1","title":"",)"
                         R"("modifiedAt":"2024-01-01T09:00:00.000Z","strokes":[],"elements":[]})"));
}

TEST(BoardWriter, ConditionalKeysAppearOnlyWhenTheyCarrySomething) {
    BoardDocument d = minimalBoard();
    d.paper = 0xFF000000;
    d.notebook = QStringLiteral("n");
    d.pages = {BoardPage{}, BoardPage{}};
    d.page = 2;
    EXPECT_EQ(boardToJson(d),
              QByteArray(R"({"version":5,"background":"plain","paper":4278190080,"id":"b1",)"
                         R"("title":"","notebook":"n","modifiedAt":"2024-01-01T09:00:00.000Z",)"
                         R"("strokes":[],"elements":[],"pages":[{"strokes":[],"elements":[]},)"
                         R"({"strokes":[],"elements":[]}],"page":2})"));
    d.page = 0;
    EXPECT_FALSE(boardToJson(d).contains("\"page\":"));
    d.paper = 0xFFFFFFFF;
    EXPECT_FALSE(boardToJson(d).contains("paper"));
}

TEST(BoardWriter, TiltIsRoundedToTwoDecimalsHalvesAwayFromZero) {
    struct Case {
        double t;
        const char* written;
    };
    const Case cases[] = {{0.123456, "0.12"}, {0.125, "0.13"}, {-0.125, "-0.13"}, {1.0, "1.0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        BoardDocument d = minimalBoard();
        d.strokes = {strokeWith([&](Stroke& s) { s.points = {StrokePoint{0, 0, 1, NAN, c.t}}; })};
        EXPECT_TRUE(boardToJson(d).contains(QByteArray("\"t\":") + c.written + "}"))
            << boardToJson(d).toStdString();
    }
}

TEST(BoardWriter, NonFiniteNumbersNeverMakeTheFileUnreadable) {
    BoardDocument d = minimalBoard();
    d.strokes = {strokeWith([](Stroke& s) {
        s.width = NAN;
        s.points = {StrokePoint{INFINITY, 1, 1}};
    })};
    ASSERT_TRUE(tryBoardFromJson(boardToJson(d)).has_value());
    EXPECT_EQ(tryBoardFromJson(boardToJson(d))->strokes[0]->width, 0);
}

TEST(BoardFormat, TheCanonicalBoardRoundTripsByteForByte) {
    const QByteArray text = fixture("v5_all_kinds.json").trimmed();
    const BoardDocument d = boardFromJson(text);
    EXPECT_EQ(boardToJson(d), text);
    EXPECT_EQ(boardToJson(boardFromJson(boardToJson(d))), text);

    ASSERT_EQ(d.elements.size(), 6);
    const auto* table = elementAs<TableElement>(d.elements[5].get());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->cells[0][1], QStringLiteral("ب"));
    const auto* connector = elementAs<ConnectorElement>(d.elements[4].get());
    ASSERT_NE(connector, nullptr);
    EXPECT_EQ(connector->start.target, QStringLiteral("sh_1"));
    EXPECT_EQ(connector->start.anchor, ConnectorAnchor::left);
    EXPECT_EQ(d.strokes[0]->points[0].tilt(), 0.12);
    EXPECT_EQ(d.strokes[0]->points[1].width(), std::nullopt);
}

TEST(BoardReader, FixturesOpenAsTheFormatPrescribes) {
    struct Case {
        const char* file;
        int pages;
        int current;
        const char* background;
        int firstPageStrokes;
    };
    const Case cases[] = {
        {"no_version.json", 1, 0, "plain", 1},      {"nulls.json", 1, 0, "plain", 0},
        {"v4_pages.json", 1, 0, "ruled", 0},        {"v4_9.json", 1, 0, "dots", 0},
        {"v5_multi.json", 3, 2, "grid", 0},         {"v5_page_beyond.json", 3, 2, "grid", 0},
        {"v5_page_negative.json", 3, 0, "grid", 0}, {"v5_pages_object.json", 1, 0, "plain", 0},
        {"v5_pages_text.json", 1, 0, "plain", 0},   {"v6_future.json", 1, 0, "hexPaper", 1},
        {"v5_all_kinds.json", 3, 2, "cornell", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::optional<BoardDocument> d = tryBoardFromJson(fixture(c.file));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(boardPageCount(*d), c.pages);
        EXPECT_EQ(d->page, c.current);
        EXPECT_EQ(d->background, QLatin1String(c.background));
        EXPECT_EQ(d->strokes.size(), c.firstPageStrokes);
    }
}

TEST(BoardReader, DefaultsFillWhatIsMissingOrNull) {
    const BoardDocument nulls = boardFromJson(fixture("nulls.json"));
    EXPECT_EQ(nulls.title, QString());
    EXPECT_EQ(nulls.paper, Argb(0xFFFFFFFF));
    EXPECT_TRUE(nulls.notebook.isEmpty());

    const BoardDocument old = boardFromJson(fixture("no_version.json"));
    ASSERT_EQ(old.strokes.size(), 1);
    const Stroke& s = *old.strokes[0];
    EXPECT_EQ(s.style, StrokeStyle::fountain);
    EXPECT_FALSE(s.locked || s.flat || s.cs || s.ce);
    EXPECT_EQ(s.rec, std::nullopt);
    EXPECT_EQ(s.ly, 0);
    EXPECT_EQ(s.color, Argb(0xFF000000));
    EXPECT_TRUE(old.elements.isEmpty());
}

TEST(BoardReader, AFutureVersionIsReadAsFiveAndLosesUnknownKeys) {
    const BoardDocument d = boardFromJson(fixture("v6_future.json"));
    EXPECT_EQ(d.strokes[0]->style, StrokeStyle::fountain);  // "laserPen" is no style
    ASSERT_EQ(d.elements.size(), 1);
    const auto* shape = elementAs<ShapeElement>(d.elements[0].get());
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->shape, ShapeKind::rect);  // "circle" is no kind
    EXPECT_EQ((std::array{shape->width, shape->height}), (std::array{160.0, 110.0}));
    const QByteArray written = boardToJson(d);
    EXPECT_TRUE(written.startsWith(R"({"version":5,"background":"hexPaper",)"));
    for (const char* unknown : {"futureBoardKey", "glow", "\"z\"", "gradient"}) {
        EXPECT_FALSE(written.contains(unknown)) << unknown;
    }
}

// What the file was read from tells the owner whether writing it back would lose anything.
TEST(BoardReader, TheVersionReadIsKeptForTheOwner) {
    struct Case {
        const char* file;
        std::int64_t version;
        bool newer;
    };
    const Case cases[] = {
        {"no_version.json", 1, false},
        {"v4_pages.json", 4, false},
        {"v5_multi.json", 5, false},
        {"v6_future.json", 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const BoardDocument d = boardFromJson(fixture(c.file));
        EXPECT_EQ(d.formatVersion, c.version);
        EXPECT_EQ(writtenByNewerVersion(d), c.newer);
        EXPECT_EQ(copyBoardDocumentWith(d, {.title = QStringLiteral("t")}).formatVersion,
                  c.version);
        // What this version writes is its own.
        EXPECT_EQ(boardFromJson(boardToJson(d)).formatVersion, boardFormatVersion);
    }
    EXPECT_EQ(BoardDocument{}.formatVersion, boardFormatVersion);
    EXPECT_FALSE(writtenByNewerVersion(BoardDocument{}));
}

TEST(BoardReader, TimesKeepMicrosecondsAndConvertZonesToUtc) {
    EXPECT_TRUE(boardToJson(boardFromJson(fixture("zone_offset.json")))
                    .contains(R"("modifiedAt":"2024-06-01T09:00:00.000Z")"));
    EXPECT_TRUE(boardToJson(boardFromJson(fixture("zone_micros.json")))
                    .contains(R"("modifiedAt":"2024-06-01T12:00:00.123456Z")"));

    test::ScopedEnv tz("TZ", QStringLiteral("<+03>-3"));
    tzset();
    const QByteArray local = R"({"id":"b","modifiedAt":"2024-06-01T12:00:00.5"})";
    EXPECT_TRUE(boardToJson(boardFromJson(local)).contains(R"("2024-06-01T09:00:00.500Z")"));
}

TEST(BoardReader, WrongTypesAndHostileInputMakeTheWholeBoardUnreadable) {
    const QByteArray board = R"({"version":5,"id":"b","modifiedAt":"2024-01-01T00:00:00Z",)";
    const QByteArray stroke = R"({"id":"1","color":0,"width":1,"points":[{"x":0,"y":0,"p":1}]})";
    const QByteArray image = R"({"type":"image","id":"el","assetName":"a.png","pixelWidth":1,)"
                             R"("pixelHeight":1,"x":0,"y":0,"width":1,"height":1})";
    struct Case {
        const char* name;
        QByteArray text;
    };
    const Case cases[] = {
        {"strokes is an object", board + R"("strokes":{}})"},
        {"width is a text", board + R"("strokes":[{"id":"1","color":0,"width":"3","points":[]}]})"},
        {"point without pressure",
         board + R"("strokes":[{"id":"1","color":0,"width":1,"points":[{"x":0,"y":0}]}]})"},
        {"point is a number",
         board + R"("strokes":[{"id":"1","color":0,"width":1,"points":[5]}]})"},
        {"title is a number", board + R"("title":5})"},
        {"locked is a text",
         board + R"("strokes":[{"id":"1","color":0,"width":1,"locked":"yes","points":[]}]})"},
        {"stroke without id", board + R"("strokes":[{"color":0,"width":1,"points":[]}]})"},
        {"colour below zero",
         board + R"("strokes":[{"id":"1","color":-1,"width":1,"points":[]}]})"},
        {"colour above 32 bits",
         board + R"("strokes":[{"id":"1","color":4294967296,"width":1,"points":[]}]})"},
        {"pixel width 1e300",
         board + R"("elements":[)" +
             QByteArray(image).replace("\"pixelWidth\":1", "\"pixelWidth\":1e300") + "]}"},
        {"layer 1e19",
         board + R"("strokes":[{"id":"1","color":0,"width":1,"ly":1e19,"points":[]}]})"},
        {"page 1e300", board + R"("pages":[],"page":1e300})"},
        {"version is a text", R"({"version":"5","id":"b","modifiedAt":"2024-01-01T00:00:00Z"})"},
        {"element without type and asset",
         board +
             R"("elements":[{"id":"x","x":0,"y":0,"width":1,"height":1,"pixelWidth":1,"pixelHeight":1}]})"},
        {"connector without end",
         board + R"("elements":[{"type":"connector","id":"c","start":{}}]})"},
        {"page entry is a text", board + R"("pages":["p"]})"},
        {"no id", R"({"version":5,"modifiedAt":"2024-01-01T00:00:00Z"})"},
        {"bad time", R"({"id":"b","modifiedAt":"yesterday"})"},
        {"top-level array", "[" + stroke + "]"},
        {"truncated", (board + R"("strokes":[)" + stroke + "]}").chopped(7)},
        {"invalid UTF-8", board + "\"title\":\"\xC3\x28\"}"},
        {"empty", ""},
        {"deep nesting",
         board + R"("x":)" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}"},
        {"deep nesting unclosed", QByteArray(200000, '[')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(boardFromJson(c.text), BoardFormatError);
        EXPECT_EQ(tryBoardFromJson(c.text), std::nullopt);
    }
    // The prefix of every case is itself a readable board.
    EXPECT_TRUE(tryBoardFromJson(board + R"("strokes":[)" + stroke + "]}").has_value());
    EXPECT_TRUE(tryBoardFromJson(board + R"("x":[[[[[[[[[[]]]]]]]]]],"y":"[[[["})").has_value());
}

TEST(ElementFactory, DispatchesOnTypeAndFillsKindDefaults) {
    const ElementPtr image = elementFromJson(
        R"({"id":"el","assetName":"a.png","pixelWidth":2,"pixelHeight":3,"x":0,"y":0,"width":4,"height":5})");
    EXPECT_EQ(image->kind(), ElementKind::image);

    const ElementPtr sticky = elementFromJson(R"({"type":"sticky","id":"st","x":1,"y":2})");
    const auto* note = elementAs<StickyNote>(sticky.get());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ((std::array{note->width, note->height, note->fontSize}),
              (std::array{220.0, 0.0, 24.0}));
    EXPECT_EQ(note->color, Argb(0xFF222222));
    EXPECT_EQ(note->noteColor, Argb(0xFFFFF176));
    EXPECT_EQ(note->fontFamily, QStringLiteral("Default"));

    const ElementPtr text = elementFromJson(R"({"type":"text","id":"tx","x":1,"y":2})");
    EXPECT_EQ(text->kind(), ElementKind::text);
    EXPECT_EQ((std::array{text->width, text->height}), (std::array{0.0, 0.0}));

    const ElementPtr table = elementFromJson(
        R"({"type":"table","id":"tb","x":0,"y":0,"colWidths":[100,"x",50],"cells":[["a","b","c"],["z"]],"width":999})");
    const auto* t = elementAs<TableElement>(table.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->colWidths, (QList<double>{100, 50}));
    EXPECT_EQ(t->rowHeights, (QList<double>{44}));
    EXPECT_EQ((std::array{t->width, t->height}), (std::array{150.0, 44.0}));
    EXPECT_EQ(t->cells, (QList<QStringList>{{QStringLiteral("a"), QStringLiteral("b")}}));
    EXPECT_EQ(t->fill, std::nullopt);
    EXPECT_TRUE(t->header);

    const ElementPtr connector = elementFromJson(
        R"({"type":"connector","id":"cn","x":500,"y":500,"width":1,"height":1,"rotation":30,)"
        R"("start":{"x":30,"y":5,"anchor":"top"},"end":{"x":10,"y":25},"style":"wavy"})");
    const auto* c = elementAs<ConnectorElement>(connector.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((std::array{c->x, c->y, c->width, c->height, c->rotation}),
              (std::array{10.0, 5.0, 20.0, 20.0, 0.0}));
    EXPECT_EQ(c->style, ConnectorStyle::straight);
    EXPECT_EQ(c->start.anchor, ConnectorAnchor::top);
    EXPECT_FALSE(elementToJson(*c).contains("anchor"));  // a free end loses its anchor
}

TEST(ElementWriter, KeyOrderAndOptionalKeysPerKind) {
    ShapeElement shape;
    shape.id = QStringLiteral("sh");
    EXPECT_EQ(elementToJson(shape),
              QByteArray(R"({"type":"shape","id":"sh","x":0.0,"y":0.0,"width":160.0,)"
                         R"("height":110.0,"locked":false,"kind":"rect","stroke":4279509309,)"
                         R"("strokeWidth":3.0})"));

    StickyNote note;
    note.id = QStringLiteral("st");
    note.rotation = 30;
    EXPECT_TRUE(elementToJson(note).endsWith(R"("rotation":30.0,"noteColor":4294963574})"));

    const ImageElement image(QStringLiteral("el"), 0, 0, 1, 1, QStringLiteral("a.png"), QString(),
                             1, 1);
    EXPECT_TRUE(elementToJson(image).endsWith(R"("locked":false})"));
}

TEST(FileNames, FollowTheFormat) {
    EXPECT_EQ(boardFileName(QStringLiteral("b17")), QStringLiteral("b17.whiteboard.json"));
    EXPECT_EQ(cloudAssetFileName(QStringLiteral("p.png")), QStringLiteral("asset_p.png.b64"));
    EXPECT_TRUE(isPdfName(QStringLiteral("Scan.PDF")));
    EXPECT_FALSE(isPdfName(QStringLiteral("scan.pdf.png")));
}

}  // namespace
}  // namespace velnor
