// The top bar's save state as drawn, in Arabic and in English: a failed save stays shown with
// its reason until a save succeeds, and a board that cannot be read never reads as saved.
#include "board_screen/themed_board_fixture.h"

#include "board_screen/dialog_finders.h"
#include "board_screen/drawn_groups.h"
#include "support/test_pictures.h"

#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <vector>

// Its own namespace: in a unity build it shares a file with other drawn-text tests.
namespace velnor::save_state {
namespace {

using namespace std::chrono_literals;

std::vector<int> inkProfile(const QImage& image) {
    return test::inkProfile(image, 200);
}

using test::profileDistance;

// Which of `candidates` (keys) the label draws: the one whose drawing in the label's font and
// colour matches its ink best.
QString drawnText(QLabel& label, std::initializer_list<const char16_t*> candidates) {
    const std::vector<int> shown = inkProfile(test::drawnOnWhite(label));
    EXPECT_FALSE(shown.empty()) << "the label draws nothing";
    const char16_t* best = nullptr;
    int bestDistance = 0;
    for (const char16_t* key : candidates) {
        QImage image(label.size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(label.font());
        painter.setPen(label.palette().color(QPalette::WindowText));
        painter.drawText(QRectF(image.rect()), Qt::AlignCenter, translate(key));
        painter.end();
        const int distance = profileDistance(shown, inkProfile(image));
        if (!best || distance < bestDistance) {
            best = key;
            bestDistance = distance;
        }
    }
    return QString::fromUtf16(best);
}

const char16_t* const kSaved = u"محفوظ";
const char16_t* const kSaving = u"جارٍ الحفظ";
const char16_t* const kNotSaved = u"غير محفوظ";
const char16_t* const kReadOnly = u"للقراءة فقط";

class SaveStateTest : public ThemedBoardScreenTest {
protected:
    // Lets the snack bar's 4 s run out.
    void letSnackFade() {
        advance(5s);
        ASSERT_EQ(snack(), QString());
    }
};

TEST_F(SaveStateTest, AFailedSaveStaysShownWithItsReasonUntilASaveSucceeds) {
    const QString general = QStringLiteral("تعذر حفظ اللوحة. تبقى مفتوحة حتى لا تضيع تعديلاتك.");
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        speak(language);
        const QString id = named("b_save_state", language);
        BoardScreen* screen = open(id);
        QLabel* state = screen->topBar()->savedLabel();
        penStroke(screen, {100, 100}, {300, 200});
        advance(900ms);
        ASSERT_EQ(state->text(), translate(kSaved));

        // A folder where the save writes its ".tmp": the save really fails.
        const QString blocker = local_.boards().boardFile(id) + QStringLiteral(".tmp");
        ASSERT_TRUE(QDir().mkpath(blocker + QStringLiteral("/blocker")));
        penStroke(screen, {100, 300}, {300, 400});
        advance(900ms);
        EXPECT_EQ(snack(), translate(general));
        letSnackFade();
        EXPECT_EQ(state->text(), translate(kNotSaved));
        EXPECT_EQ(drawnText(*state, {kSaved, kSaving, kNotSaved}), QString::fromUtf16(kNotSaved));
        EXPECT_EQ(state->toolTip(), translate(general)) << "the reason on hover";
        test::keepPicture(*screen->topBar(), named("top_bar_not_saved", language));

        // Another change fails again: still not saved, never back to "saving".
        penStroke(screen, {400, 300}, {500, 400});
        EXPECT_EQ(state->text(), translate(kNotSaved));
        advance(900ms);
        EXPECT_EQ(state->text(), translate(kNotSaved));
        letSnackFade();

        // A tap says why, where there is no hover.
        QTest::mouseClick(state, Qt::LeftButton);
        EXPECT_EQ(snack(), translate(general));

        // Room again: the next save writes the board and the bar says so.
        QDir(blocker).removeRecursively();
        penStroke(screen, {500, 500}, {600, 600});
        advance(900ms);
        EXPECT_EQ(state->text(), translate(kSaved));
        EXPECT_EQ(drawnText(*state, {kSaved, kSaving, kNotSaved}), QString::fromUtf16(kSaved));
        EXPECT_EQ(state->toolTip(), QString());
        ASSERT_TRUE(stored(id));
        EXPECT_EQ(stored(id)->strokes.size(), 4);
        closeBoard();
    }
}

// Undo, the boards list, redo and the menu stay where they are while the label says
// "saving" and then "saved" again, so a press aimed at one never lands on another.
TEST_F(SaveStateTest, TheButtonsStayInPlaceWhileASaveComesAndGoes) {
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        speak(language);
        BoardScreen* screen = open(named("b_steady_bar", language));
        BoardTopBar* bar = screen->topBar();
        const auto places = [bar] {
            QList<QRect> rects;
            for (QWidget* button : {static_cast<QWidget*>(bar->undoButton()),
                                    static_cast<QWidget*>(bar->boardsButton()),
                                    static_cast<QWidget*>(bar->redoButton()),
                                    static_cast<QWidget*>(bar->menuButton())}) {
                rects.append(QRect(button->mapTo(bar, QPoint(0, 0)), button->size()));
            }
            return rects;
        };
        const auto settle = [bar] {
            bar->layout()->activate();
            QCoreApplication::processEvents();
        };
        settle();
        const QList<QRect> before = places();
        const QSize barSize = bar->size();
        penStroke(screen, {100, 100}, {300, 200});
        settle();
        ASSERT_EQ(bar->savedLabel()->text(), translate(kSaving));
        EXPECT_EQ(places(), before);
        EXPECT_EQ(bar->size(), barSize);
        test::keepPicture(*bar, named("top_bar_saving", language));
        advance(900ms);
        settle();
        ASSERT_EQ(bar->savedLabel()->text(), translate(kSaved));
        EXPECT_EQ(places(), before);
        EXPECT_EQ(bar->size(), barSize);
        EXPECT_EQ(drawnText(*bar->savedLabel(), {kSaved, kSaving, kNotSaved}),
                  QString::fromUtf16(kSaved));
        closeBoard();
    }
}

// A card listed before its file went bad opens under its file's name, read-only.
TEST_F(SaveStateTest, AStaleCardOpensUnderItsFileNameAndReadsReadOnly) {
    const QString why =
        QStringLiteral("تعذرت قراءة هذه اللوحة، فهي مفتوحة للقراءة فقط ولن يُحفظ فيها شيء.");
    for (const Language& language : kLanguages) {
        SCOPED_TRACE(language.code);
        speak(language);
        const QString id = named("b_stale", language);
        BoardDocument document;
        document.id = id;
        document.title = QStringLiteral("هندسة");
        document.modifiedAt = clock_.nowMicros();
        document.pages = {BoardPage{}};
        test::runSync(local_.boards().saveBoard(document));
        const QList<BoardSummary> listed = test::runSync(local_.boards().listBoardSummaries());
        ASSERT_TRUE(std::any_of(listed.begin(), listed.end(),
                                [&](const BoardSummary& board) { return board.id == id; }));
        const QString file = local_.boards().boardFile(id);
        test::writeFile(file, "damaged since it was listed");

        BoardScreen* screen = open(id);
        ASSERT_TRUE(screen->session().loadFailed());
        BoardTopBar* bar = screen->topBar();
        const QString fileName = QFileInfo(file).fileName();
        EXPECT_EQ(bar->titleLabel()->toolTip(), fileName);
        ASSERT_GE(bar->titleLabel()->text().size(), 4);
        EXPECT_TRUE(fileName.startsWith(bar->titleLabel()->text().chopped(1)))
            << bar->titleLabel()->text().toStdString();
        QLabel* state = bar->savedLabel();
        EXPECT_EQ(state->text(), translate(kReadOnly));
        letSnackFade();
        EXPECT_EQ(state->text(), translate(kReadOnly)) << "still read-only once the message fades";
        EXPECT_EQ(drawnText(*state, {kSaved, kSaving, kReadOnly}), QString::fromUtf16(kReadOnly));
        EXPECT_EQ(state->toolTip(), translate(why));
        QTest::mouseClick(state, Qt::LeftButton);
        EXPECT_EQ(snack(), translate(why));
        test::keepPicture(*bar, named("top_bar_read_only", language));
        closeBoard();
        EXPECT_EQ(test::readFile(file), QByteArray("damaged since it was listed"));
    }
}

}  // namespace
}  // namespace velnor::save_state
