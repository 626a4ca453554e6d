#include "editor/board_fonts.h"

#include "editor/board_controller.h"
#include "editor/text_tool.h"
#include "platform/web_font_loader.h"
#include "render/element_painters.h"
#include "render/text_layout.h"
#include "support/editor_fixture.h"
#include "support/http_test_server.h"
#include "support/run_sync.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace velnor {
namespace {

using test::HttpTestServer;

// The loader and the set of loaded families belong to the process, so every test here
// uses families no other test uses.

QByteArray fontFile(const char* path, const char* package) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing " << path << ": scripts/setup installs " << package;
        return {};
    }
    return file.readAll();
}

QByteArray lato() {
    return fontFile("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", "fonts-lato");
}
QByteArray openSans() {
    return fontFile("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf", "fonts-open-sans");
}

std::shared_ptr<TextElement> textBoxInFamily(const char* id, const char* family) {
    auto e = std::make_shared<TextElement>();
    e->id = QString::fromLatin1(id);
    e->text = QStringLiteral("Wide glyphs, narrow ones: mmmm iiii WWWW");
    e->fontFamily = QString::fromUtf8(family);
    e->fontSize = 32;
    fitTextElementSize(*e);
    return e;
}

// Runs the event loop until `done`; real time only bounds a hang.
bool pumpUntil(const std::function<bool()>& done) {
    QDeadlineTimer limit(test::kHangGuardMs);
    while (!done() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

class BoardFontsTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    BoardFontsTest() {
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
        webFontLoader().setBaseUrl(server_.url());
        // Text is laid out in the fonts this loader brings, as in the app.
        setFontResolver(
            [](const QString& family) { return webFontLoader().registeredFamily(family); });
    }
    ~BoardFontsTest() override {
        setFontResolver({});
        webFontLoader().setBaseUrl(defaultWebFontBaseUrl());
    }

    void serve(const QString& family, QByteArray bytes) {
        server_.route(webFontLoader().fontUrl(family)->path(QUrl::FullyEncoded),
                      HttpTestServer::Response{200, std::move(bytes), "font/ttf"});
    }
    void load() { test::runSync(loadBoardFonts(controller_)); }

    HttpTestServer server_;
    int notifications_ = 0;
};

TEST_F(BoardFontsTest, APageInTheBuiltInFontLoadsNothingAndDoesNotRefresh) {
    controller_.currentPageElements().append(textBoxInFamily("t", "Default"));
    auto note = std::make_shared<StickyNote>();
    note->text = QStringLiteral("note");
    controller_.currentPageElements().append(note);
    load();
    EXPECT_TRUE(server_.requests().isEmpty());
    EXPECT_EQ(notifications_, 0);
    EXPECT_FALSE(test::runSync(ensureFontLoaded(QStringLiteral("Default"))));
}

TEST_F(BoardFontsTest, NamesOutsideTheOfferedFontsAreNeverFetched) {
    controller_.currentPageElements().append(textBoxInFamily("a", "../../x"));
    controller_.currentPageElements().append(textBoxInFamily("b", "Evil Font"));
    controller_.textTool().textFont = QStringLiteral("http://127.0.0.1/evil.ttf");
    const double width = controller_.currentPageElements()[0]->width;
    load();
    EXPECT_TRUE(server_.requests().isEmpty());
    EXPECT_EQ(notifications_, 0);
    EXPECT_EQ(controller_.currentPageElements()[0]->width, width);
    EXPECT_EQ(textStyleFromArgb(QStringLiteral("Evil Font"), 0xFF000000, 20).family,
              builtInFontFamily());
}

TEST_F(BoardFontsTest, AFontThatArrivesLaterRefitsThePageOnce) {
    const auto box = textBoxInFamily("t", "Lato");
    auto note = std::make_shared<StickyNote>();
    note->fontFamily = QStringLiteral("Lato");
    note->text = QStringLiteral("note");
    controller_.currentPageElements().append(box);
    controller_.currentPageElements().append(note);
    controller_.textTool().textFont = QStringLiteral("Open Sans");
    const double fallbackWidth = box->width;
    const QString latoPath = webFontLoader().fontUrl(QStringLiteral("Lato"))->path();

    // No server: the text keeps the built-in font and nothing refreshes.
    webFontLoader().setBaseUrl(QStringLiteral("http://127.0.0.1:%1/").arg(test::unusedLocalPort()));
    load();
    EXPECT_EQ(notifications_, 0);
    EXPECT_EQ(box->width, fallbackWidth);
    EXPECT_FALSE(isBoardFontLoaded(QStringLiteral("Lato")));
    EXPECT_EQ(textStyleFromArgb(QStringLiteral("Lato"), 0xFF000000, 32).family,
              builtInFontFamily());

    // The next load tries again and now gets both fonts, each asked for once.
    webFontLoader().setBaseUrl(server_.url());
    serve(QStringLiteral("Lato"), lato());
    serve(QStringLiteral("Open Sans"), openSans());
    load();
    EXPECT_EQ(notifications_, 1);
    EXPECT_EQ(server_.requests().size(), 2);
    EXPECT_EQ(server_.requests().count(latoPath), 1);
    EXPECT_TRUE(isBoardFontLoaded(QStringLiteral("Lato")));
    EXPECT_TRUE(isBoardFontLoaded(QStringLiteral("Open Sans")));
    EXPECT_EQ(textStyleFromArgb(QStringLiteral("Lato"), 0xFF000000, 32).family,
              QStringLiteral("Lato"));
    EXPECT_NE(box->width, fallbackWidth) << "measured again in the web font";
    TextElement fresh = *box;
    fitTextElementSize(fresh);
    EXPECT_EQ(box->width, fresh.width);

    // Everything is loaded: no request, no refresh.
    load();
    EXPECT_EQ(server_.requests().size(), 2);
    EXPECT_EQ(notifications_, 1);
    EXPECT_FALSE(test::runSync(ensureFontLoaded(QStringLiteral("Lato"))));
}

TEST_F(BoardFontsTest, AControllerClosedWhileFontsLoadIsLeftAlone) {
    // Any font file will do for the families the machine lacks.
    serve(QStringLiteral("Caveat"), lato());
    serve(QStringLiteral("Roboto Mono"), lato());

    const auto box = textBoxInFamily("t", "Caveat");
    controller_.currentPageElements().append(box);
    const double width = box->width;
    QCoro::Task<> disposedLoad = loadBoardFonts(controller_);
    controller_.dispose();
    test::runSync(std::move(disposedLoad));
    EXPECT_TRUE(isBoardFontLoaded(QStringLiteral("Caveat")));
    EXPECT_EQ(notifications_, 0);
    EXPECT_EQ(box->width, width) << "a disposed controller's page is not changed";

    auto destroyed =
        std::make_unique<BoardController>(EditorEnvironment{clock_, timers_, settings_});
    destroyed->currentPageElements().append(textBoxInFamily("u", "Roboto Mono"));
    QCoro::Task<> orphanLoad = loadBoardFonts(*destroyed);
    destroyed.reset();
    test::runSync(std::move(orphanLoad));
    EXPECT_TRUE(isBoardFontLoaded(QStringLiteral("Roboto Mono")));
}

TEST_F(BoardFontsTest, RestoringAHistorySnapshotLoadsItsFonts) {
    serve(QStringLiteral("Pacifico"), lato());
    controller_.currentHistory().append(
        HistorySnapshot{clock_.nowMicros() / 1000, {}, {textBoxInFamily("t", "Pacifico")}});
    controller_.previewHistory(1);
    controller_.restoreHistory();
    const int afterRestore = notifications_;
    ASSERT_TRUE(pumpUntil([&] { return notifications_ > afterRestore; }));
    EXPECT_TRUE(isBoardFontLoaded(QStringLiteral("Pacifico")));
    EXPECT_EQ(server_.requests().size(), 1);
}

TEST(BoardTextStyle, ColourIsTakenFromArgbWithItsAlpha) {
    const TextStyle style = textStyleFromArgb(QStringLiteral("Default"), 0x80FF0000, 20);
    QImage image(120, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        TextLayout(QStringLiteral("██"), style, TextAlign::start).paint(painter, {4, 4});
    }
    // The inside of the blocks: the most common colour that is not the background.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0) {
                ++counts[image.pixel(x, y)];
            }
        }
    }
    ASSERT_FALSE(counts.isEmpty());
    QRgb inside = counts.constBegin().key();
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > counts.value(inside)) {
            inside = it.key();
        }
    }
    const QColor insideColour = QColor::fromRgba(qUnpremultiply(inside));
    EXPECT_NEAR(insideColour.alpha(), 128, 3) << "half transparent";
    EXPECT_GE(insideColour.red(), 250);
    EXPECT_LE(insideColour.green(), 5);
    EXPECT_LE(insideColour.blue(), 5);
}

}  // namespace
}  // namespace velnor
