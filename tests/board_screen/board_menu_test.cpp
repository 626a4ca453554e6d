// The board menu's popup and the sheets it opens, on the real board screen over real
// settings files.
#include "board_screen/board_screen_fixture.h"

#include "board_screen/dialog_finders.h"
#include "board_screen/drawn_groups.h"
#include "render/paper.h"
#include "store/app_data_dir.h"
#include "store/pen_settings.h"
#include "ui/choice_chip.h"
#include "ui/segmented_control.h"
#include "ui/toggle_switch.h"

#include <QFontMetrics>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>

namespace velnor {
namespace {

using namespace std::chrono_literals;

// The ids of the sheets the board menu opens.
constexpr const char* kSheetIds[] = {"share", "qr", "background", "ui", "pen", "settings"};

// Passed as a function to setPenSettingsFileForTesting, so the pen settings and the tests open the
// same test file. Each call builds a new object on that file, and a read therefore sees what was
// last written.
JsonSettingsFile penFile() {
    return JsonSettingsFile(QString::fromUtf16(productFolderName),
                            QStringLiteral("pen_menu_test.json"));
}

// Each test starts from an empty pen file and a known layout. Sheets are opened through
// boardMenuAction, as a menu row would, and their widgets are found by object name, so those names
// are part of what is tested.
class BoardMenuTest : public BoardScreenTest {
protected:
    // The base class goes first, as it prepares what the rest uses. The test file is put in place
    // before the write, so that the write and the settings code meet in one file.
    void SetUp() override {
        BoardScreenTest::SetUp();
        setPenSettingsFileForTesting(penFile);
        penFile().write({});
        restoreLayout();
    }
    // The language is shared by the whole program, so it goes back to Arabic even when a test
    // stopped half way through its English pass. A board is closed here only if the test left it
    // open, and the base class comes last because the steps before it still use its members.
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        if (screen_) {
            closeBoard();
        }
        test::settleDialogs();
        restoreLayout();
        BoardScreenTest::TearDown();
    }
    // An empty timeline value is the state before the user has chosen, in which the window's width
    // decides whether the bar shows. Storing true or false here would switch that rule off for the
    // tests.
    void restoreLayout() {
        layout_.setPanelsRight(true);
        layout_.setPanelsLocked(false);
        layout_.setTimelineLayout(std::nullopt);
        layout_.resetPanelLayout();
    }

    // The sheet `id` opens, shown over the window.
    ModalOverlay* openSheet(BoardScreen* screen, const QString& id) {
        screen->boardMenuAction(id);
        ModalOverlay* sheet = shownDialog();
        // An ASSERT cannot be used in a function that returns a value, so a missing sheet is
        // reported here and null is still returned. Callers have to ASSERT on the result before
        // they use it.
        EXPECT_NE(sheet, nullptr) << id.toStdString();
        return sheet;
    }
    // Hands in every action a sheet offers a row for; each runs `onRun`, when given.
    static void handInEveryAction(BoardScreen* screen, const std::function<void()>& onRun = {}) {
        // `run` keeps its own copy of `onRun`, because the screen holds these callbacks after this
        // function has returned.
        auto run = [onRun] {
            if (onRun) {
                onRun();
            }
        };
        screen->exportCurrentBoard = [run](bool) { run(); };
        screen->shareCurrentBoard = run;
        screen->receiveNotesIntoBoard = run;
        // This one leaves `onRun` out: it builds the content the settings sheet shows, so it is
        // called as soon as that sheet opens. Counting it as an action would fail the test that
        // closes the board under each sheet.
        screen->settingsScreen = [](CloudSyncService&, std::shared_ptr<BoardController>,
                                    std::shared_ptr<BoardSession>, bool) { return new QWidget; };
    }
    // The ids of the rows of `sheet`, in order.
    static QStringList rowIds(const ModalOverlay* sheet) {
        QStringList rows;
        // Each push button counts as a row, so this suits sheets whose push buttons are all rows.
        // The order is that of the child widgets, and the tests compare it exactly.
        for (const QPushButton* row : sheet->findChildren<QPushButton*>()) {
            rows << row->objectName();
        }
        return rows;
    }
    // A tap on the scrim above the sheet.
    void dismiss(ModalOverlay* sheet) {
        // The point (5, 5) is in the overlay's top left corner, away from the panel. The closing
        // has to settle before the next shownDialog(), which could otherwise still find this
        // sheet.
        QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        test::settleDialogs();
    }
    // Walks the segments until segment() gives null. The result is a list rather than one index,
    // so that no checked segment, or two at once, fails a comparison with {1} instead of passing
    // unseen.
    static std::vector<int> checkedSegments(const SegmentedControl* control) {
        std::vector<int> checked;
        for (int i = 0; control->segment(i); ++i) {
            if (control->segment(i)->isChecked()) {
                checked.push_back(i);
            }
        }
        return checked;
    }
    static void choose(SegmentedControl* control, int index) {
        QTest::mouseClick(control->segment(index), Qt::LeftButton);
    }
    // Joins the names of the selected chips. A correct sheet gives one name; two selected chips
    // would read like "plain,grid" and none would give an empty string, and both fail the
    // comparison.
    static QString selectedChips(const ModalOverlay* sheet) {
        QStringList names;
        for (const ChoiceChip* chip : sheet->findChildren<ChoiceChip*>()) {
            if (chip->selected()) {
                names << chip->objectName();
            }
        }
        return names.join(u',');
    }
    // The sheet has other buttons too, so the "paper-" prefix picks out the swatches. As with the
    // chips, two checked swatches show up as two names.
    static QString currentSwatches(const ModalOverlay* sheet) {
        QStringList names;
        for (QAbstractButton* swatch : sheet->findChildren<QAbstractButton*>()) {
            if (swatch->objectName().startsWith(u"paper-") && swatch->isChecked()) {
                names << swatch->objectName();
            }
        }
        return names.join(u',');
    }
    // Reads the file itself rather than asking `layout_`, to show that a choice was written and
    // not just held in memory. Content that is not JSON gives an empty object, so looking up a key
    // in it fails the comparison.
    QJsonObject storedLayout() {
        const QString path =
            *JsonSettingsFile(QStringLiteral("Velnor"), QStringLiteral("layout_screen_test.json"))
                 .settingsFileOf();
        return QJsonDocument::fromJson(test::readFile(path)).object();
    }
    // An empty string means the menu has no entry with this id. The test of the share rows relies
    // on that to see the entry disappear.
    QString menuLabel(BoardScreen* screen, const QString& id) {
        for (const BoardMenuEntry& entry : screen->buildBoardMenu()) {
            if (entry.id == id) {
                return translate(entry.label);
            }
        }
        return {};
    }
};

// The menu the top bar pops up, as the user sees it.
QMenu* popUpMenu(BoardScreen* screen) {
    QTest::mouseClick(screen->topBar()->menuButton(), Qt::LeftButton);
    QMenu* menu = screen->topBar()->findChild<QMenu*>();
    EXPECT_NE(menu, nullptr);
    return menu;
}

TEST_F(BoardMenuTest, ThePopupHas42PxRowsWithTheirIconsAndTranslatedLabelsInTheUiDirection) {
    struct Case {
        const char* language;
        Qt::LayoutDirection direction;
        const char* present;
    };
    const Case cases[] = {
        {"ar", Qt::RightToLeft, "وضع العرض"},
        {"en", Qt::LeftToRight, "Presentation mode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the board opens, so that the screen and its menu are built in this language.
        uiLanguage().setValue(QString::fromLatin1(c.language));
        BoardScreen* screen = open(QStringLiteral("b_menu_popup"));
        // The share entry needs at least one action behind it. With the export handed in, its row
        // is among those measured.
        screen->exportCurrentBoard = [](bool) {};
        QMenu* menu = popUpMenu(screen);
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(menu->layoutDirection(), c.direction);
        EXPECT_EQ(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu), 20);

        const QList<BoardMenuEntry> entries = screen->buildBoardMenu();
        const QList<QAction*> actions = menu->actions();
        // The loop pairs actions and entries by index, so a difference in size has to end the test
        // before actions[i] can run past the list.
        ASSERT_EQ(actions.size(), entries.size());
        for (int i = 0; i < entries.size(); ++i) {
            const QRect row = menu->actionGeometry(actions[i]);
            if (entries[i].kind == BoardMenuEntry::Kind::divider) {
                EXPECT_TRUE(actions[i]->isSeparator()) << i;
                EXPECT_EQ(row.height(), 16) << i;
                continue;
            }
            EXPECT_EQ(actions[i]->objectName(), entries[i].id);
            // iconText() is the action's text without its mnemonic marks, so a label that contains
            // "&" equals its translation here. text() would still hold the escaped form.
            EXPECT_EQ(actions[i]->iconText(), translate(entries[i].label));
            EXPECT_EQ(row.height(), 42) << entries[i].id.toStdString();
            EXPECT_FALSE(actions[i]->icon().isNull()) << entries[i].id.toStdString();
            EXPECT_EQ(actions[i]->icon().actualSize(QSize(20, 20)), QSize(20, 20));
        }
        // The loop compares translations with translate() itself. This literal shows that the
        // language really changed, and it pins the presentation entry to the second place.
        EXPECT_EQ(actions[1]->text(), QString::fromUtf8(c.present));

        menu->close();
        closeBoard();
    }
}

// "&" in a translation is a character, not the mark of a mnemonic: the row shows the whole
// label, as wide as its text.
TEST_F(BoardMenuTest, TheShareRowShowsItsLabelWhole) {
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        BoardScreen* screen = open(QStringLiteral("b_menu_share_label"));
        // Without an action the share entry would not be in the menu at all.
        screen->exportCurrentBoard = [](bool) {};
        QMenu* menu = popUpMenu(screen);
        ASSERT_NE(menu, nullptr);
        QAction* share = menu->findChild<QAction*>(QStringLiteral("share"));
        ASSERT_NE(share, nullptr);
        const QString label = menuLabel(screen, QStringLiteral("share"));
        EXPECT_EQ(share->iconText(), label);
        if (uiLanguage().value() == QStringLiteral("en")) {
            EXPECT_EQ(label, QStringLiteral("Share & export"));
        }

        // Ink columns of the row; the label is what follows the icon's blob.
        const QImage shot = menu->grab().toImage();
        const QRect row = menu->actionGeometry(share);
        const bool rtl = menu->layoutDirection() == Qt::RightToLeft;
        // `step` counts columns from the row's leading edge, the right one in Arabic and the left
        // one in English, so the icon comes first in both. A column is noted once, at its first
        // dark pixel, which keeps the list in rising order. The row's coordinates index the
        // picture directly, so this expects one picture pixel per widget pixel.
        QList<int> ink;
        for (int step = 0; step < row.width(); ++step) {
            const int x = rtl ? row.right() - step : row.left() + step;
            for (int y = row.top() + 2; y < row.bottom() - 1; ++y) {
                const QColor c = shot.pixelColor(x, y);
                // Dark means that the three channels add up to less than 450. A grey of 100 gives
                // 300 and counts as ink, while a grey of 160 gives 480 and does not.
                if (c.red() + c.green() + c.blue() < 3 * 150) {
                    ink << step;
                    break;
                }
            }
        }
        // Looks for the first jump of 8 columns or more, which parts the icon from the label. With
        // ink at 12 to 30 and then from 42, the jump is 12 and the label starts at 42. Smaller
        // gaps inside the icon are passed over.
        int labelStart = 1;
        while (labelStart < ink.size() && ink.at(labelStart) - ink.at(labelStart - 1) < 8) {
            ++labelStart;
        }
        // Also covers a row with no ink: `labelStart` is 1 and the size 0, so the test stops
        // before last() is called on an empty list. An icon without a label ends here too.
        ASSERT_LT(labelStart, ink.size());
        // Both end columns count, hence the 1: ink from 42 to 140 is 99 columns wide.
        const int drawn = ink.last() - ink.at(labelStart) + 1;
        const int expected = QFontMetrics(menu->font()).horizontalAdvance(label);
        // The advance includes the blank margins of the first and last letters, which leave no
        // ink, so the two widths agree only to within a few pixels. A dropped "&" or a cut label
        // would differ by more.
        EXPECT_NEAR(drawn, expected, 4);
        menu->close();
        closeBoard();
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

TEST_F(BoardMenuTest, ChoosingFromThePopupRunsTheEntry) {
    BoardScreen* screen = open(QStringLiteral("b_menu_choose"));
    QMenu* menu = popUpMenu(screen);
    ASSERT_NE(menu, nullptr);
    QAction* background = menu->findChild<QAction*>(QStringLiteral("background"));
    ASSERT_NE(background, nullptr);
    // An action is not a widget that can be clicked, so the click goes to the menu at the middle
    // of the action's row.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(background).center());
    ModalOverlay* sheet = shownDialog();
    ASSERT_NE(sheet, nullptr);
    // Ten choice chips identify the background sheet. The board stays open here and TearDown
    // closes it.
    EXPECT_EQ(sheet->findChildren<ChoiceChip*>().size(), 10);
    dismiss(sheet);
}

// Timeline bar visibility by width until the user chooses, then by the choice.
TEST_F(BoardMenuTest, TheTimelineEntryFollowsTheWidthUntilChosen) {
    struct Case {
        int width;
        const char* before;
        bool stored;
        int narrowedTo;
        const char* after;
    };
    // `before` and `after` are the entry's labels, and `stored` is what choosing it writes. At
    // 1000 the bar shows, so the entry offers to hide it and stores false; narrowed to 800, it
    // offers to show it. At 800 the bar starts hidden, choosing stores true, and the bar then
    // shows at a width that would hide it by itself.
    const Case cases[] = {
        {1000, "إخفاء شريط الزمن", false, 800, "إظهار شريط الزمن"},
        {800, "إظهار شريط الزمن", true, 800, "إخفاء شريط الزمن"},
    };
    // Without a choice 900 is the first width that shows the bar. A choice wins on both sides of
    // that limit: false hides it at 1400 and true shows it at 400.
    EXPECT_TRUE(timelineBarVisible(std::nullopt, 900));
    EXPECT_FALSE(timelineBarVisible(std::nullopt, 899));
    EXPECT_FALSE(timelineBarVisible(false, 1400));
    EXPECT_TRUE(timelineBarVisible(true, 400));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // The case before has stored a choice, which would overrule the width in this one.
        layout_.setTimelineLayout(std::nullopt);
        window_.resize(c.width, 800);
        BoardScreen* screen = open(QStringLiteral("b_menu_timeline"));
        pump();
        // The labels depend on the width the screen really got, so a window that did not take the
        // requested size stops the test here.
        ASSERT_EQ(screen->width(), c.width);
        EXPECT_EQ(menuLabel(screen, QStringLiteral("timeline")), QString::fromUtf8(c.before));
        // Choosing the entry flips the bar, so what shows beforehand is the opposite of what gets
        // stored.
        EXPECT_EQ(screen->boardView()->timelinePanel() != nullptr, !c.stored);

        screen->boardMenuAction(QStringLiteral("timeline"));
        EXPECT_EQ(layout_.timeline(), std::optional<bool>(c.stored));
        EXPECT_EQ(storedLayout().value(QStringLiteral("timeline")), QJsonValue(c.stored));
        window_.resize(c.narrowedTo, 800);
        pump();
        EXPECT_EQ(screen->boardView()->timelinePanel() != nullptr, c.stored);
        EXPECT_EQ(menuLabel(screen, QStringLiteral("timeline")), QString::fromUtf8(c.after));
        closeBoard();
    }
    window_.resize(1000, 800);
}

TEST_F(BoardMenuTest, DismissingTheShareSheetOrTheQrChooserDoesNothing) {
    BoardScreen* screen = open(QStringLiteral("b_menu_share"));
    QStringList calls;
    // Each callback leaves its name in `calls`, so one list shows which actions ran, how often and
    // in what order.
    screen->exportCurrentBoard = [&calls](bool pdf) { calls << (pdf ? "pdf" : "image"); };
    screen->shareCurrentBoard = [&calls] { calls << "share"; };
    screen->receiveNotesIntoBoard = [&calls] { calls << "receive"; };

    ModalOverlay* share = openSheet(screen, QStringLiteral("share"));
    ASSERT_NE(share, nullptr);
    // "qr" heads the list because sharing and receiving are both handed in. The two export rows
    // come from the one export callback, which is told by its bool whether a PDF is wanted.
    EXPECT_EQ(rowIds(share), QStringList({"qr", "exportImage", "exportPdf"}));
    dismiss(share);
    EXPECT_EQ(shownDialog(), nullptr);

    ModalOverlay* chooser = openSheet(screen, QStringLiteral("qr"));
    ASSERT_NE(chooser, nullptr);
    // The share sheet was closed by a tap beside it. This one is closed with Escape, so both ways
    // of dismissing are covered.
    QTest::keyClick(chooser, Qt::Key_Escape);
    test::settleDialogs();
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_TRUE(calls.isEmpty()) << calls.join(u',').toStdString();

    // A row chosen runs its action once: the share sheet's "qr" opens the chooser.
    share = openSheet(screen, QStringLiteral("share"));
    ASSERT_NE(share, nullptr);
    QTest::mouseClick(share->findChild<QPushButton*>(QStringLiteral("qr")), Qt::LeftButton);
    // The share sheet has to finish closing and the chooser to open before shownDialog() is asked
    // for the chooser.
    test::settleDialogs();
    chooser = shownDialog();
    ASSERT_NE(chooser, nullptr);
    QTest::mouseClick(chooser->findChild<QPushButton*>(QStringLiteral("receive")), Qt::LeftButton);
    test::settleDialogs();
    share = openSheet(screen, QStringLiteral("share"));
    ASSERT_NE(share, nullptr);
    QTest::mouseClick(share->findChild<QPushButton*>(QStringLiteral("exportPdf")), Qt::LeftButton);
    test::settleDialogs();
    // The exact list shows that each chosen row ran its action once, and that opening the chooser
    // from the share sheet ran none.
    EXPECT_EQ(calls, QStringList({"receive", "pdf"}));
    EXPECT_EQ(shownDialog(), nullptr);
}

// A sheet row appears only while its action is handed in, and the share entry only while
// its sheet would hold a row.
TEST_F(BoardMenuTest, EachShareRowNeedsItsAction) {
    struct Case {
        bool exportBoard, share, receive;
        const char* shareRows;
        const char* chooserRows;
    };
    // The "qr" row leads to the chooser, so it appears when sharing or receiving is possible, even
    // without the export. With only `share` set, the share sheet holds "qr" alone and the chooser
    // "shareBoard" alone.
    const Case cases[] = {
        {false, false, false, "", ""},
        {true, false, false, "exportImage,exportPdf", ""},
        {false, true, false, "qr", "shareBoard"},
        {false, false, true, "qr", "receive"},
        {true, true, true, "qr,exportImage,exportPdf", "shareBoard,receive"},
    };
    BoardScreen* screen = open(QStringLiteral("b_menu_rows"));
    // The rows of the sheet `id` opens; none opens without rows.
    auto rowsOf = [this](BoardScreen* screen, const QString& id) {
        QStringList rows;
        screen->boardMenuAction(id);
        if (ModalOverlay* sheet = shownDialog()) {
            rows = rowIds(sheet);
            dismiss(sheet);
        }
        return rows.join(u',');
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shareRows);
        // The same screen serves all the cases: its callbacks are replaced while it is open, and
        // the menu and sheets have to follow. Naming std::function gives both branches of the
        // conditional one type, which a bare lambda and nullptr do not have.
        screen->exportCurrentBoard =
            c.exportBoard ? std::function<void(bool)>([](bool) {}) : nullptr;
        screen->shareCurrentBoard = c.share ? std::function<void()>([] {}) : nullptr;
        screen->receiveNotesIntoBoard = c.receive ? std::function<void()>([] {}) : nullptr;
        // `!*c.shareRows` is true for an empty string, whose first character is its terminator. An
        // empty label means the entry is absent, so the entry has to vanish exactly when its sheet
        // would have no rows.
        EXPECT_EQ(menuLabel(screen, QStringLiteral("share")).isEmpty(), !*c.shareRows);
        EXPECT_EQ(rowsOf(screen, QStringLiteral("share")), QString::fromLatin1(c.shareRows));
        EXPECT_EQ(rowsOf(screen, QStringLiteral("qr")), QString::fromLatin1(c.chooserRows));
    }
    closeBoard();

    // A limited board shares nothing.
    screen = open(QStringLiteral("b_menu_rows_limited"), /*limited=*/true);
    // With every action handed in, the missing rows can come only from the board being limited.
    handInEveryAction(screen);
    EXPECT_EQ(rowsOf(screen, QStringLiteral("share")), QString());
    EXPECT_EQ(rowsOf(screen, QStringLiteral("qr")), QString());
}

// "settings" hands this board to the settings screen; "home" saves and leaves.
TEST_F(BoardMenuTest, SettingsGetTheOpenBoardAndHomeSavesAndLeaves) {
    BoardScreen* screen = open(QStringLiteral("b_menu_home"));
    int opened = 0;
    // The comparisons are by address, so the settings have to get the very objects the open board
    // uses and not others with equal content.
    screen->settingsScreen = [&](CloudSyncService& sync,
                                 std::shared_ptr<BoardController> controller,
                                 std::shared_ptr<BoardSession> session, bool fromBoard) {
        ++opened;
        EXPECT_EQ(&sync, &sync_);
        EXPECT_EQ(controller.get(), &screen->controller());
        EXPECT_EQ(session.get(), &screen->session());
        EXPECT_TRUE(fromBoard);
        // The label stands in the sheet as its content, and findChild looks for it below.
        return new QLabel(QStringLiteral("settings"));
    };
    ModalOverlay* sheet = openSheet(screen, QStringLiteral("settings"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(sheet->findChild<QLabel*>(), nullptr);
    dismiss(sheet);

    penStroke(screen, {200, 200}, {300, 260});
    // The stroke was drawn just before and no time is advanced, so it reaches the store through
    // leaving and not through the autosave.
    screen->boardMenuAction(QStringLiteral("home"));
    settle();
    // Has to hold before the next line dereferences the stored board.
    ASSERT_TRUE(stored(QStringLiteral("b_menu_home")));
    EXPECT_EQ(stored(QStringLiteral("b_menu_home"))->strokes.size(), 1);
}

// The board goes while each sheet is open: the sheet goes with it and answers nothing.
TEST_F(BoardMenuTest, ClosingTheBoardUnderEachSheetClosesTheSheetAndDoesNothing) {
    // Each sheet gets a newly opened board, since closing the board while the sheet is up is the
    // thing tested.
    for (const char* id : kSheetIds) {
        SCOPED_TRACE(id);
        BoardScreen* screen = open(QStringLiteral("b_menu_gone"));
        // Any action that runs while the board closes fails the test at once.
        handInEveryAction(screen, [] { ADD_FAILURE() << "no action runs"; });
        ASSERT_NE(openSheet(screen, QString::fromLatin1(id)), nullptr);
        closeBoard();
        // The sheet is already gone when the board has closed, before anything more is settled.
        // After settling, the window must not hold an overlay at all, not even a hidden one.
        EXPECT_EQ(shownDialog(), nullptr);
        test::settleDialogs();
        EXPECT_TRUE(window_.findChildren<ModalOverlay*>().isEmpty());
    }
}

TEST_F(BoardMenuTest, TheBackgroundSheetFollowsTheControllerAndItsChoicesAreNoUndoSteps) {
    BoardScreen* screen = open(QStringLiteral("b_menu_background"));
    BoardController& controller = screen->controller();
    ModalOverlay* sheet = openSheet(screen, QStringLiteral("background"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(selectedChips(sheet), QStringLiteral("plain"));
    EXPECT_EQ(currentSwatches(sheet), QStringLiteral("paper-ffffffff"));

    // The current paper changes nothing.
    QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("paper-ffffffff")),
                      Qt::LeftButton);
    // Choosing the paper that is already set must not mark the board as changed, or each such tap
    // would cause a save.
    EXPECT_TRUE(screen->session().saved.value());
    EXPECT_FALSE(screen->session().dirty());

    QTest::mouseClick(sheet->findChild<ChoiceChip*>(QStringLiteral("grid")), Qt::LeftButton);
    EXPECT_EQ(controller.paint().pageTemplate, BoardBackground::grid);
    EXPECT_EQ(selectedChips(sheet), QStringLiteral("grid"));
    EXPECT_FALSE(screen->session().saved.value()) << "the autosave is scheduled";
    // A second is enough for the scheduled autosave to run, after which the stored board can be
    // compared.
    advance(1s);
    EXPECT_TRUE(screen->session().saved.value());
    ASSERT_TRUE(stored(QStringLiteral("b_menu_background")));
    EXPECT_EQ(stored(QStringLiteral("b_menu_background"))->background, QStringLiteral("grid"));
    // No stroke was drawn, so if the template had been recorded as a step, this would bring back
    // the plain page.
    controller.undo();
    EXPECT_EQ(controller.paint().pageTemplate, BoardBackground::grid) << "no undo step";

    // Changes made elsewhere show while the sheet is open.
    controller.setPageTemplate(BoardBackground::music);
    // The colour is alpha, red, green, blue, and a swatch is named after those eight digits in
    // lower case: 0xFF263238 is "paper-ff263238".
    controller.setPaperColor(0xFF263238);
    EXPECT_EQ(selectedChips(sheet), QStringLiteral("music"));
    EXPECT_EQ(currentSwatches(sheet), QStringLiteral("paper-ff263238"));
    QTest::mouseClick(sheet->findChild<QAbstractButton*>(QStringLiteral("paper-fffff8e1")),
                      Qt::LeftButton);
    EXPECT_EQ(controller.paint().paperColour, 0xFFFFF8E1u);
    EXPECT_EQ(currentSwatches(sheet), QStringLiteral("paper-fffff8e1"));
    dismiss(sheet);
}

// How many pixels of `image` inside `area` are within `tolerance` of `colour` in every
// channel.
int pixelsNear(const QImage& image, QRect area, QRgb colour, int tolerance) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(colour)) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

TEST_F(BoardMenuTest, TheCurrentPaperHasAnAmberBorderAndACheckMarkThatReads) {
    struct Case {
        Argb paper;
        QRgb check;
    };
    // The check mark has to stand out from the paper: dark blue on the two light papers and white
    // on the two dark ones.
    const Case cases[] = {
        {0xFFFFFFFF, 0xFF14213D},
        {0xFFFFF8E1, 0xFF14213D},
        {0xFF263238, 0xFFFFFFFF},
        {0xFF000000, 0xFFFFFFFF},
    };
    BoardScreen* screen = open(QStringLiteral("b_menu_swatches"));
    ModalOverlay* sheet = openSheet(screen, QStringLiteral("background"));
    ASSERT_NE(sheet, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        screen->controller().setPaperColor(c.paper);
        // For each current paper all four swatches are looked at, so the mark must appear on the
        // new one and also leave the one before.
        for (const Case& other : cases) {
            // The paper is written as eight hexadecimal digits, filled up with zeros on the left,
            // to match the swatch's object name.
            auto* swatch = sheet->findChild<QWidget*>(
                QStringLiteral("paper-%1").arg(other.paper, 8, 16, QLatin1Char('0')));
            ASSERT_NE(swatch, nullptr);
            const QImage image = swatch->grab().toImage();
            // The coloured area is 40 pixels wide and centred in the widget. In one 60 wide,
            // `left` is 10, the border strip covers x 10 to 49 in the top 3 rows, and `inside`
            // starts at 18 and is 24 by 24, clear of the border.
            const int left = image.width() / 2 - 20;
            const QRect ring(left, 0, 40, 3);
            const QRect inside(left + 8, 8, 24, 24);
            const bool current = other.paper == c.paper;
            // Comparing with `current` tests both ways: more than 10 of the strip's 120 pixels are
            // amber on the current paper, and no more than 10 on the others. The wide tolerance of
            // 40 allows for softened edges.
            EXPECT_EQ(pixelsNear(image, ring, 0xFFF2A900, 40) > 10, current)
                << std::hex << other.paper;
            if (current) {
                EXPECT_GT(pixelsNear(image, inside, c.check, 10), 10) << "the check mark";
            } else {
                // On the other swatches all 576 pixels of the inner square must have the paper's
                // colour, so even a small remainder of a check mark is noticed.
                EXPECT_EQ(pixelsNear(image, inside, other.paper, 2),
                          inside.width() * inside.height())
                    << std::hex << other.paper << " is plain";
            }
        }
    }
    dismiss(sheet);
}

TEST_F(BoardMenuTest, PenSettingsAreSavedShownAgainAndApplyToTheNextTouch) {
    // "other" is a key the sheet has no control for. It is here to show that saving one setting
    // keeps the rest of the file.
    penFile().write(QJsonObject{{"button", "eraser"}, {"other", 1}});
    BoardScreen* screen = open(QStringLiteral("b_menu_pen"));
    ModalOverlay* sheet = openSheet(screen, QStringLiteral("pen"));
    ASSERT_NE(sheet, nullptr);
    auto* button = sheet->findChild<SegmentedControl*>(QStringLiteral("button"));
    auto* palm = sheet->findChild<SegmentedControl*>(QStringLiteral("palm"));
    ASSERT_TRUE(button && palm);
    // The file says "eraser", yet the first segment, select, is checked: the sheet shows the
    // setting held in memory, and the file was changed behind its back.
    EXPECT_EQ(checkedSegments(button), std::vector<int>{0});
    EXPECT_EQ(checkedSegments(palm), std::vector<int>{1});
    EXPECT_EQ(palm->segment(2)->text(), QStringLiteral("القلم فقط"));

    choose(palm, 2);
    EXPECT_EQ(pen_.palmModeSetting, PalmMode::penOnly);
    EXPECT_EQ(checkedSegments(palm), std::vector<int>{2});
    const QJsonObject written = penFile().read();
    EXPECT_EQ(written.value(QStringLiteral("palm")), QJsonValue(QStringLiteral("penOnly")));
    // Choosing the palm mode writes that key alone. The "eraser" put in the file by hand survives,
    // although the setting in memory is still select.
    EXPECT_EQ(written.value(QStringLiteral("button")), QJsonValue(QStringLiteral("eraser")));
    EXPECT_EQ(written.value(QStringLiteral("other")), QJsonValue(1));
    choose(button, 1);
    EXPECT_EQ(pen_.penButtonSetting, PenButtonAction::eraser);
    dismiss(sheet);

    sheet = openSheet(screen, QStringLiteral("pen"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(checkedSegments(sheet->findChild<SegmentedControl*>(QStringLiteral("button"))),
              std::vector<int>{1});
    // Opened anew, the sheet shows both choices, so they are kept outside the sheet that made
    // them.
    EXPECT_EQ(checkedSegments(sheet->findChild<SegmentedControl*>(QStringLiteral("palm"))),
              std::vector<int>{2});
    savePenButtonAction(PenButtonAction::select);  // a change elsewhere shows at once
    EXPECT_EQ(checkedSegments(sheet->findChild<SegmentedControl*>(QStringLiteral("button"))),
              std::vector<int>{0});
    dismiss(sheet);

    // With the pen tool, a finger now pans; with palm rejection off it draws.
    BoardController& controller = screen->controller();
    controller.setTool(BoardTool::pen);
    BoardCanvas* canvas = screen->canvas();
    QPointingDevice* finger = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    // Each QTest::touchEvent sends its event when the temporary is destroyed at the end of its
    // statement. The four statements are therefore four events, from (300, 300) to (420, 360).
    auto drag = [&] {
        QTest::touchEvent(canvas, finger).press(0, QPoint(300, 300));
        QTest::touchEvent(canvas, finger).move(0, QPoint(360, 330));
        QTest::touchEvent(canvas, finger).move(0, QPoint(420, 360));
        QTest::touchEvent(canvas, finger).release(0, QPoint(420, 360));
    };
    // Taken before the drag, because the check is on how far the page moved and not on where it
    // lies.
    const QPointF offset = controller.paint().panOffset;
    drag();
    EXPECT_TRUE(controller.currentPageStrokes().isEmpty());
    // The whole way of the finger counts: 420 - 300 = 120 across and 360 - 300 = 60 down. That no
    // stroke was made shows that the finger did not draw as well.
    EXPECT_EQ(controller.paint().panOffset - offset, QPointF(120, 60));

    sheet = openSheet(screen, QStringLiteral("pen"));
    ASSERT_NE(sheet, nullptr);
    // The first segment switches palm rejection off. The same drag then leaves one stroke, with no
    // need to open the board again.
    choose(sheet->findChild<SegmentedControl*>(QStringLiteral("palm")), 0);
    dismiss(sheet);
    EXPECT_EQ(penFile().read().value(QStringLiteral("palm")), QJsonValue(QStringLiteral("off")));
    drag();
    EXPECT_EQ(controller.currentPageStrokes().size(), 1u);
}

TEST_F(BoardMenuTest, ButtonPositionsFollowTheStoreAndLeftMirrorsEveryPanel) {
    BoardScreen* screen = open(QStringLiteral("b_menu_hand"));
    pump();
    // Moving a panel stores a spot for it. Without one, the later check that changing sides
    // empties the spots would pass for nothing.
    screen->topPanel()->dragPanelBy({-80, 60});
    screen->topPanel()->dropPanel();
    ASSERT_FALSE(layout_.spots().isEmpty());

    ModalOverlay* sheet = openSheet(screen, QStringLiteral("ui"));
    ASSERT_NE(sheet, nullptr);
    auto* hand = sheet->findChild<SegmentedControl*>(QStringLiteral("hand"));
    auto* lock = sheet->findChild<ToggleSwitch*>(QStringLiteral("lock"));
    ASSERT_TRUE(hand && lock);
    EXPECT_EQ(checkedSegments(hand), std::vector<int>{1});
    EXPECT_EQ(hand->segment(0)->text(), QStringLiteral("يسار"));
    EXPECT_FALSE(lock->isChecked());

    // The first segment is the left side and the second the right, whatever the direction of the
    // layout. Choosing the other side also drops the spots, so the panels return to their default
    // places, mirrored.
    choose(hand, 0);
    EXPECT_EQ(checkedSegments(hand), std::vector<int>{0});
    EXPECT_FALSE(layout_.right());
    EXPECT_TRUE(layout_.spots().isEmpty());
    pump();
    const QList<FloatingPanel*> panels = screen->findChildren<FloatingPanel*>();
    // The loop below would pass without checking anything if no panel were found.
    ASSERT_GE(panels.size(), 3);
    for (const FloatingPanel* panel : panels) {
        const QPointF spot = panel->defaultPosition();
        // Positions are fractions of the available space, so mirroring turns x into 1 - x and
        // keeps y. A default of (0.9, 0.2) becomes (0.1, 0.2).
        EXPECT_EQ(panel->position(), QPointF(1 - spot.x(), spot.y()))
            << panel->panelId().toStdString();
    }

    // Changes made elsewhere show in the sheet.
    layout_.setPanelsLocked(true);
    EXPECT_TRUE(lock->isChecked());
    layout_.setPanelsRight(true);
    EXPECT_EQ(checkedSegments(hand), std::vector<int>{1});
    // The switch was turned on from the store, and this click turns it off in the store, so the
    // two follow each other in both directions.
    lock->click();
    EXPECT_FALSE(layout_.locked());
    dismiss(sheet);
}

TEST_F(BoardMenuTest, ResetRestoresTheQuickToolsAndSpotsKeepsTheRestAndClosesTheSheet) {
    BoardScreen* screen = open(QStringLiteral("b_menu_reset"));
    pump();
    // These values differ from the ones every test starts with, so what the reset restores can be
    // told from what it keeps. The zoom spot comes after the change of side, since the test above
    // shows that choosing a side empties the spots and reset would then have none to clear.
    layout_.setQuickTools({"eraser", "text", "lasso"});
    layout_.setPanelSpot(QStringLiteral("top"), {0.2, 0.3});
    layout_.setPanelsRight(false);
    layout_.setPanelSpot(QStringLiteral("zoom"), {0.9, 0.9});
    layout_.setPanelsLocked(true);
    layout_.setTimelineLayout(false);

    ModalOverlay* sheet = openSheet(screen, QStringLiteral("ui"));
    ASSERT_NE(sheet, nullptr);
    // The sheet may be deleted while the dialogs settle. A QPointer turns null in that case, where
    // `sheet` would be left dangling, and the check below accepts a deleted sheet as well as a
    // hidden one.
    QPointer<ModalOverlay> overlay(sheet);
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("reset")), Qt::LeftButton);
    // The closed sheet is deleted from the event loop the test is not running: a wait for it
    // to go would spin until the guard, so it is deleted here.
    test::settleDialogs();
    EXPECT_TRUE(!overlay || !overlay->isVisible()) << "closed";
    EXPECT_EQ(shownDialog(), nullptr);
    EXPECT_EQ(layout_.quick(), QStringList({"pan", "pen", "brush"}));
    EXPECT_TRUE(layout_.spots().isEmpty());
    // The side, the lock and the timeline choice still have the values set above, as the reset
    // covers just the quick tools and the spots.
    EXPECT_FALSE(layout_.right());
    EXPECT_TRUE(layout_.locked());
    EXPECT_EQ(layout_.timeline(), std::optional<bool>(false));
}

TEST_F(BoardMenuTest, AnEnglishRunLaysEverySheetOutLeftToRight) {
    struct Case {
        const char* language;
        bool leftToRight;
    };
    const Case cases[] = {{"en", true}, {"ar", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        uiLanguage().setValue(QString::fromLatin1(c.language));
        BoardScreen* screen = open(QStringLiteral("b_menu_english"));
        handInEveryAction(screen);
        // Whether `a` sits left of `b` on the screen.
        auto leftOf = [](const QWidget* a, const QWidget* b) {
            return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
        };
        const Qt::LayoutDirection direction = c.leftToRight ? Qt::LeftToRight : Qt::RightToLeft;
        for (const char* id : kSheetIds) {
            SCOPED_TRACE(id);
            ModalOverlay* sheet = openSheet(screen, QString::fromLatin1(id));
            ASSERT_NE(sheet, nullptr);
            // The first widget inside the panel is the sheet's content, which has to carry the
            // direction of the language itself.
            QWidget* content = sheet->panel()->findChild<QWidget*>();
            ASSERT_NE(content, nullptr);
            EXPECT_EQ(content->layoutDirection(), direction);
            for (const QPushButton* row : sheet->findChildren<QPushButton*>()) {
                // Looks for an Arabic letter. Each row must have one in the Arabic run and none in
                // the English run, which catches a label that was left untranslated.
                EXPECT_EQ(row->text().contains(QRegularExpression(QStringLiteral("[ء-ي]"))),
                          !c.leftToRight)
                    << row->text().toStdString();
            }
            for (const SegmentedControl* control : sheet->findChildren<SegmentedControl*>()) {
                // The first segment stands on the side where reading starts: left of the second in
                // English and right of it in Arabic.
                EXPECT_EQ(leftOf(control->segment(0), control->segment(1)), c.leftToRight);
            }
            const QList<ChoiceChip*> chips = sheet->findChildren<ChoiceChip*>();
            // Chips mark the background sheet, the one that has paper swatches. The guard keeps
            // the other sheets from indexing an empty list and from looking up swatches they lack.
            if (!chips.isEmpty()) {
                EXPECT_EQ(leftOf(chips[0], chips[1]), c.leftToRight);
                EXPECT_EQ(leftOf(sheet->findChild<QWidget*>(QStringLiteral("paper-ffffffff")),
                                 sheet->findChild<QWidget*>(QStringLiteral("paper-ff000000"))),
                          c.leftToRight);
            }
            dismiss(sheet);
        }
        QMenu* menu = popUpMenu(screen);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->layoutDirection(), direction);
        menu->close();
        closeBoard();
    }
}

TEST_F(BoardMenuTest, SheetButtonsKeepIconAndLabelTogetherAndNotesStandOneAndAHalfLinesApart) {
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        BoardScreen* screen = open(QStringLiteral("b_menu_drawn"));

        ModalOverlay* sheet = openSheet(screen, QStringLiteral("pen"));
        ASSERT_NE(sheet, nullptr);
        for (SegmentedControl* control : sheet->findChildren<SegmentedControl*>()) {
            SCOPED_TRACE(control->objectName().toStdString());
            // Tests the chosen segment, the one current() names, and not its neighbours.
            test::expectOneCentredGroup(*control->segment(control->current()));
        }
        int notes = 0;
        int wrapped = 0;
        // Labels that wrap their text are taken for notes; titles and other single-line labels are
        // passed over. `notes` counts those found and `wrapped` those for which a line pitch could
        // be measured.
        for (QLabel* label : sheet->findChildren<QLabel*>()) {
            if (label->wordWrap()) {
                SCOPED_TRACE(label->text().toStdString());
                wrapped += test::expectLinePitch(*label, 1.5) ? 1 : 0;
                ++notes;
            }
        }
        // The exact count keeps the loop from passing because it found no notes. A note that fits
        // on one line has no pitch, so at least one has to wrap for the 1.5 to be tested.
        EXPECT_EQ(notes, 2);
        EXPECT_GE(wrapped, 1) << "the long note takes several lines";
        // The language is part of the name, which keeps the pictures of the two passes apart:
        // pen_sheet_ar and pen_sheet_en.
        test::keepPicture(*sheet, QStringLiteral("pen_sheet_%1").arg(QLatin1String(language)));
        dismiss(sheet);

        sheet = openSheet(screen, QStringLiteral("ui"));
        ASSERT_NE(sheet, nullptr);
        auto* reset = sheet->findChild<QPushButton*>(QStringLiteral("reset"));
        ASSERT_NE(reset, nullptr);
        test::expectOneCentredGroup(*reset);
        test::keepPicture(*sheet,
                          QStringLiteral("button_positions_sheet_%1").arg(QLatin1String(language)));
        dismiss(sheet);
        closeBoard();
    }
}

}  // namespace
}  // namespace velnor
