// The home screen's state over real encrypted boards in a data folder of the test's own,
// the real keyring and an in-memory provider client; its widgets offscreen.
#include "library/home_screen.h"
#include "library/background_upload.h"
#include "library/board_grid.h"
#include "library/error_log_capture.h"
#include "library/home_fixture.h"
#include "library/home_screen_state.h"
#include "library/tours.h"

#include "base/file_io.h"
#include "base/translation.h"
#include "cloud/account_link_screen.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "cloud/elided_text_label.h"
#include "model/board_dates.h"
#include "model/board_json.h"
#include "store/access_store.h"
#include "store/app_data_dir.h"
#include "store/board_cipher.h"
#include "store/preferences_store.h"
#include "store/user_message.h"
#include "support/fake_cloud_client.h"
#include "support/odd_numbers.h"
#include "support/run_sync.h"
#include "support/shown_texts.h"
#include "support/test_env.h"
#include "support/test_pictures.h"
#include "support/told_announcements.h"
#include "ui/language_scope.h"
#include "ui/screen_stack.h"

#include <QApplication>
#include <QCoroSignal>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace velnor {
namespace {

using test::runSync;

// Filters.

TEST_F(HomeTest, SearchAndChipsFilterTheLibraryInItsOwnOrder) {
    HomeScreenState& s = makeState();
    // The order of these entries is part of the test, since every expected list below keeps it.
    // The boards differ so that each filter separates something: b2 alone has no notebook, b4 and
    // b5 have a notebook but no section, and b1 and b3 share a notebook under two sections.
    s.libraryEntries = {entry("b1", "Algebra homework", "Math", "Week 1"),
                        entry("b2", "Shopping", ""), entry("b3", "Triangles", "Math", "Geometry"),
                        entry("b4", "Verbs", "Languages", ""), entry("b5", "Notes", "Math", "")};
    struct Case {
        const char* name;
        const char* search;
        const char* notebook;
        const char* section;
        bool without;
        const char* visible;
    };
    // The last column holds board ids parted by spaces. split() drops empty parts, so an empty
    // string there means that no board may be visible, not one board with an empty id.
    const Case cases[] = {
        {"nothing chosen", "", "", "", false, "b1 b2 b3 b4 b5"},
        {"title, other case", "ALGEBRA", "", "", false, "b1"},
        {"notebook name matches", "math", "", "", false, "b1 b3 b5"},
        {"section name matches", "geometry", "", "", false, "b3"},
        {"spaces at the ends ignored", "  verbs ", "", "", false, "b4"},
        {"no match", "zebra", "", "", false, ""},
        {"notebook chosen, all sections", "", "Math", "", false, "b1 b3 b5"},
        {"notebook and section chosen", "", "Math", "Geometry", false, "b3"},
        {"search within a notebook", "week", "Math", "", false, "b1"},
        {"without notebook", "", "", "", true, "b2"},
        {"without notebook wins over a stale notebook", "", "Math", "", true, "b2"},
    };
    // One state serves every case, so each round sets all four filters; one left out would carry
    // over from the row before. The fields are written directly rather than through the choose
    // methods, because only so can a notebook stay set while the without-notebook filter is on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.setSearchText(QString::fromUtf8(c.search));
        s.notebookFilter = QString::fromUtf8(c.notebook);
        s.sectionFilter = QString::fromUtf8(c.section);
        s.withoutNotebookFilter = c.without;
        EXPECT_EQ(idsOf(s.visibleBoardEntries()), split(c.visible));
    }
    // The stored search text is trimmed but keeps its case, so "  Math  " becomes "Math". Ignoring
    // case belongs to the matching, as the ALGEBRA row shows.
    s.setSearchText(QStringLiteral("  Math  "));
    EXPECT_EQ(s.searchText, QStringLiteral("Math"));
}

TEST_F(HomeTest, NotebookAndSectionNamesAreSortedByCodeUnitAndChipsFollowTheFilters) {
    HomeScreenState& s = makeState();
    s.libraryEntries = {entry("b1", "x", "beta", "s2"), entry("b2", "x", "Alpha", "s1"),
                        entry("b3", "x", "دفتر", ""), entry("b4", "x", "beta", "S3"),
                        entry("b5", "x", "beta", "s2")};
    // These names belong to no board yet. They are merged with the names taken from the entries,
    // so a notebook or section just made is listed before anything is put into it.
    s.extraNotebooks = {QStringLiteral("alpha")};
    s.extraSections[QStringLiteral("beta")] = {QStringLiteral("a-new")};
    // Capital letters come before small ones and Arabic after both: A is 65, a is 97 and b is 98.
    // The comparison respects case, so Alpha and alpha stay two notebooks, while beta, held by
    // three boards, is listed once.
    EXPECT_EQ(s.notebookNames(), (QStringList{"Alpha", "alpha", "beta", "دفتر"}));
    // S is 83, a is 97 and s is 115, which gives S3, a-new, s2. Boards b1 and b5 share s2 and it
    // appears once; a-new comes only from the extra sections.
    EXPECT_EQ(s.sectionNames(QStringLiteral("beta")), (QStringList{"S3", "a-new", "s2"}));
    EXPECT_TRUE(s.sectionNames(QStringLiteral("Alpha")) == QStringList{"s1"});

    // The notebook has to be chosen before the section, because choosing a notebook clears the
    // section filter.
    s.chooseNotebook(QStringLiteral("beta"));
    s.chooseSection(QStringLiteral("s2"));
    EXPECT_EQ(s.sectionFilter, QStringLiteral("s2"));
    s.chooseNotebook(QStringLiteral("Alpha"));
    EXPECT_TRUE(s.sectionFilter.isEmpty()) << "choosing a notebook empties the section";
    ASSERT_TRUE(s.sectionRowShown());
    EXPECT_EQ(s.sectionChips().size(), 2);  // all sections, s1
    // The first chip stands for all sections, and it is the selected one because the change of
    // notebook has just emptied the section filter.
    EXPECT_TRUE(s.sectionChips().at(0).selected);

    s.chooseWithoutNotebook();
    EXPECT_FALSE(s.sectionRowShown());
    EXPECT_TRUE(s.notebookFilter.isEmpty());

    // "Without notebook" needs a board without one and at least one notebook.
    struct Case {
        const char* name;
        QList<BoardLibraryEntry> entries;
        QSet<QString> extra;
        bool shown;
    };
    // The last two rows set the boundary: a notebook known only from extraNotebooks is enough to
    // show the chip when some board lies outside it, but with no board at all there is nothing to
    // filter and the chip stays away.
    const Case cases[] = {
        {"all in notebooks", {entry("b1", "x", "n")}, {}, false},
        {"none in a notebook", {entry("b1", "x"), entry("b2", "y")}, {}, false},
        {"mixed", {entry("b1", "x", "n"), entry("b2", "y")}, {}, true},
        {"only a new notebook", {entry("b1", "x")}, {QStringLiteral("n")}, true},
        {"empty library", {}, {QStringLiteral("n")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.libraryEntries = c.entries;
        s.extraNotebooks = c.extra;
        EXPECT_EQ(s.withoutNotebookChipShown(), c.shown);
        const QList<HomeChip> chips = s.notebookChips();
        // The chip is placed last when it is shown, so looking at the last one checks both its
        // presence and its position. last() needs a list that is not empty, so at least one chip
        // must exist even for the empty library.
        EXPECT_EQ(chips.last().kind == HomeChip::Kind::withoutNotebook, c.shown);
    }
}

// Selection.

TEST_F(HomeTest, SelectAllUnderAFilterTakesOnlyTheVisibleBoardsAndAgainEmptiesTheSelection) {
    HomeScreenState& s = makeState();
    s.libraryEntries = {entry("b1", "a", "Math"), entry("b2", "b"), entry("b3", "c", "Math")};
    s.enterSelectionMode(QStringLiteral("b2"));
    EXPECT_EQ(s.selectedIds, QSet<QString>{QStringLiteral("b2")});
    // The selected b2 is now hidden by the filter while the visible b1 and b3 are not selected, so
    // the button must still offer to select.
    s.chooseNotebook(QStringLiteral("Math"));
    EXPECT_FALSE(s.allVisibleSelected());
    // The selection is replaced, not extended: {b2} becomes {b1, b3}. Were b2 kept, the next
    // action on the selection would also reach a board the user cannot see.
    s.toggleSelectAllVisible();
    EXPECT_EQ(s.selectedIds, (QSet<QString>{QStringLiteral("b1"), QStringLiteral("b3")}));
    EXPECT_EQ(s.selectionTitle(), QStringLiteral("2 محددة"));
    EXPECT_TRUE(s.allVisibleSelected()) << "the button now deselects";
    s.toggleSelectAllVisible();
    EXPECT_TRUE(s.selectedIds.isEmpty());

    // The boards are toggled as b3, then b1. selectedIds is a QSet and has no order of its own, so
    // selectedEntries() must take the order from libraryEntries.
    s.toggleBoardSelection(s.libraryEntries.at(2));
    s.toggleBoardSelection(s.libraryEntries.at(0));
    EXPECT_EQ(idsOf(s.selectedEntries()), (QStringList{"b1", "b3"})) << "in library order";
    s.toggleBoardSelection(s.libraryEntries.at(0));
    EXPECT_EQ(idsOf(s.selectedEntries()), QStringList{"b3"});
    s.chooseAllBoards();
    EXPECT_EQ(s.selectedIds.size(), 1) << "filters do not prune the selection";
    s.exitSelectionMode();
    EXPECT_FALSE(s.selecting);
    EXPECT_TRUE(s.selectedIds.isEmpty());
}

// Menus.

HomeScreenHooks everyLibraryAction() {
    // A menu item whose hook is empty is left out of the shown menus, so tests that look at other
    // rules fill the hooks with actions that end at once. openBoardScreen stays empty here; the
    // open item does not depend on it.
    HomeScreenHooks hooks;
    // The co_return is what makes the body a coroutine; without it the lambda would have to return
    // a task itself. It captures nothing, so a task never depends on the lambda still being alive.
    const HomeEntryAction none = [](HomeScreenState&, BoardLibraryEntry) -> QCoro::Task<> {
        co_return;
    };
    hooks.promptRenameBoard = hooks.uploadBoardFromLibrary = hooks.downloadBoardToDevice = none;
    hooks.exportBoardFile = hooks.exportBoardImage = hooks.exportBoardPdf = hooks.deleteBoard =
        none;
    hooks.moveBoardsToNotebook = [](HomeScreenState&, QList<BoardLibraryEntry>) -> QCoro::Task<> {
        co_return;
    };
    const HomeAction screen = [](HomeScreenState&) -> QCoro::Task<> { co_return; };
    hooks.exportAllBoards = hooks.importBoardFile = hooks.showHomeTour = screen;
    hooks.openPolicySheet = [](HomeScreenState&, QString) -> QCoro::Task<> { co_return; };
    return hooks;
}

TEST_F(HomeTest, MenusListTheirItemsByWhereTheBoardLivesAndTheGuestRules) {
    BoardLibraryEntry local = entry("b1", "a");
    BoardLibraryEntry cloud = entry("b2", "b", "", "", false, true);
    BoardLibraryEntry both = entry("b3", "c", "", "", true, true);
    struct Case {
        const char* name;
        // A reference, so the three entries above must live as long as the table.
        const BoardLibraryEntry& entry;
        bool viewOnly;
        const char* ids;
        const char16_t* upload;
        const char16_t* download;
        const char16_t* remove;
    };
    // A null label means that the item is not in that row's menu, so there is no text to compare.
    // The wording follows where the board lives: upload turns into an update when a cloud copy
    // exists, download turns into a replacement when a local copy exists, and delete names the
    // cloud only when that is the one place left.
    const Case cases[] = {
        {"local", local, false, "open rename move upload export image pdf delete",
         u"رفع إلى السحابة", nullptr, u"حذف"},
        {"cloud only", cloud, false, "open download delete", nullptr, u"تنزيل إلى الجهاز",
         u"حذف من السحابة"},
        {"both", both, false, "open rename move upload download export image pdf delete",
         u"تحديث نسخة السحابة", u"استبدال من السحابة", u"حذف"},
        {"local, view-only", local, true, "open delete", nullptr, nullptr, u"حذف"},
        {"cloud only, view-only", cloud, true, "open", nullptr, nullptr, nullptr},
        {"both, view-only", both, true, "open delete", nullptr, nullptr, u"حذف"},
    };
    // With five guest boards used, the active provider alone decides whether the state is
    // view-only. The loop can therefore switch between the two kinds of case by signing in or
    // clearing the provider, without touching the count.
    setGuestBoards(5);
    HomeScreenState& s = makeState(everyLibraryAction());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.viewOnly) {
            cloud_.activeProvider.setValue(std::nullopt);
        } else {
            signIn();
        }
        ASSERT_EQ(s.isGuestViewOnly(), c.viewOnly);
        const QList<HomeMenuItem> items = s.boardMenuItems(c.entry);
        EXPECT_EQ(idsOf(items), split(c.ids));
        EXPECT_EQ(s.shownBoardMenuItems(c.entry), items) << "every action is built here";
        for (const HomeMenuItem& item : items) {
            const char16_t* expected = item.id == QStringLiteral("upload")     ? c.upload
                                       : item.id == QStringLiteral("download") ? c.download
                                       : item.id == QStringLiteral("delete")   ? c.remove
                                                                               : nullptr;
            if (expected) {
                EXPECT_EQ(item.label, QString::fromUtf16(expected));
            }
            // Delete is the one item marked destructive, in every kind of menu.
            EXPECT_EQ(item.destructive, item.id == QStringLiteral("delete"));
        }
        // A separator has an empty id, which idsOf() writes as a dash, so the expected text also
        // fixes where the separator stands. View-only takes away exportAll and leaves import in
        // the list.
        EXPECT_EQ(idsOf(s.homeMoreMenuItems()),
                  split(c.viewOnly ? "refresh import - lang tour legal"
                                   : "refresh exportAll import - lang tour legal"));
    }
}

TEST_F(HomeTest, ItemsOfActionsNotBuiltAreLeftOut) {
    HomeScreenState& s = makeState();
    const BoardLibraryEntry both = entry("b3", "c", "", "", true, true);
    // No hooks were given, so what remains is what the state can do by itself: open for a board,
    // refresh and language for the home menu. The separator stays because there are still items on
    // both sides of it.
    EXPECT_EQ(idsOf(s.shownBoardMenuItems(both)), QStringList{"open"});
    EXPECT_EQ(idsOf(s.shownHomeMoreMenuItems()), (QStringList{"refresh", "-", "lang"}));
    // Index 4 counts the separator and the items whose actions are not built: refresh 0, exportAll
    // 1, import 2, separator 3, lang 4. The label also names the language that choosing it would
    // switch to.
    EXPECT_EQ(s.homeMoreMenuItems().at(4).label, QStringLiteral("اللغة · English"));

    const int before = loads;
    // Nobody is signed in, so the refresh makes one local load; a signed-in refresh would add two.
    runSync(s.onHomeMoreMenuAction(QStringLiteral("refresh")));
    EXPECT_EQ(loads, before + 1);
    // Until the library's own open exists, a board only in the cloud cannot open.
    runSync(s.onBoardMenuAction(QStringLiteral("open"), entry("c1", "x", "", "", false, true)));
    EXPECT_EQ(snacks, QStringList{QStringLiteral("السبورة غير منزّلة على هذا الجهاز بعد")});

    uiLanguage().setValue(QStringLiteral("en"));
    EXPECT_EQ(s.homeMoreMenuItems().at(4).label, QStringLiteral("Language · العربية"));
    // The action toggles between the two languages. It also puts Arabic back, which matters
    // because uiLanguage() is shared by the tests in this process.
    runSync(s.onHomeMoreMenuAction(QStringLiteral("lang")));
    EXPECT_EQ(uiLanguage().value(), QStringLiteral("ar"));
}

// Guest rules and new boards.

TEST_F(HomeTest, AGuestCreatesAFifthBoardAndTheSixthAsksForAnAccountAndCreatesNothing) {
    // A provider must be on offer before the account page opens, since the page words its subtitle
    // differently when there is none to sign in to.
    offerSignIn();
    setGuestBoards(4);
    QList<std::pair<QString, bool>> opened;
    HomeScreenHooks hooks;
    // Returning at once acts as a board that is opened and closed straight away, so
    // createNewBoard() runs on to the library refresh that follows. The limited flag it receives
    // is recorded with the id.
    hooks.openBoardScreen = [&](QString id, bool limited) -> QCoro::Task<> {
        opened.append({id, limited});
        co_return;
    };
    HomeScreenState& s = makeState(hooks);
    // A new state starts out loading. Loading first makes sure the select button is hidden because
    // the library is empty and not because it is still unknown.
    runSync(s.refreshBoardLibrary());
    EXPECT_TRUE(s.selectButtonShown() == false) << "an empty library has nothing to select";

    ScreenStack& stack = showPagesOf(s);
    runSync(s.createNewBoard());
    EXPECT_EQ(stack.depth(), 1) << "the fifth board needs no account";
    // The count goes from 4 to 5 in memory, and the next line reads access.json separately to see
    // that it was also written to disk.
    EXPECT_EQ(access_.guestBoardsUsed(), 5);
    EXPECT_EQ(accessFile().value(QStringLiteral("guestBoards")).toInt(), 5);
    ASSERT_EQ(boardFiles().size(), 1);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(boardFiles().at(0), opened.at(0).first + QStringLiteral(".whiteboard.json"));
    EXPECT_TRUE(opened.at(0).second) << "the last guest board is used: limited from now on";
    EXPECT_EQ(idsOf(s.libraryEntries), QStringList{opened.at(0).first})
        << "the closed board's screen refreshes the library";
    EXPECT_FALSE(s.busy);

    // From here the library holds one board, so the missing select button can only come from the
    // view-only rule.
    EXPECT_TRUE(s.isGuestViewOnly());
    EXPECT_FALSE(s.selectButtonShown());
    bool finished = false;
    // Named: a coroutine lambda's captures must outlive its task.
    const auto create = [&]() -> QCoro::Task<> {
        co_await s.createNewBoard();
        finished = true;
    };
    // A QCoro task starts running when it is called, so the creation has already begun here and
    // waits on the account page. The task is kept in a variable while the test drives the page,
    // and finished tells when it is through. Depth 2 means the root page with the account page
    // above it.
    QCoro::Task<> creating = create();
    test::runUntil([&] { return stack.depth() == 2; });
    auto* page = qobject_cast<AccountLinkScreen*>(stack.currentScreen());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->subtitleLabel()->fullText().startsWith(
        QStringLiteral("استهلكت لوحاتك الخمس كزائر.")));
    EXPECT_FALSE(page->guestButton()->isVisible()) << "no guest choice from the home";
    ASSERT_TRUE(page->backButton()->isVisible());
    // Laid out before it is clicked.
    test::runUntil([&] { return !page->backButton()->visibleRegion().isEmpty(); });
    // Going back ends ensureFullAccess() without full access, and createNewBoard() must stop
    // there: no file, no count, no board opened.
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    test::runUntil([&] { return finished; });
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(boardFiles().size(), 1) << "coming back without an account creates nothing";
    EXPECT_EQ(access_.guestBoardsUsed(), 5);
    EXPECT_EQ(opened.size(), 1);

    // Linked while the page is shown (here by another screen): the page closes once and the
    // board is made, as the signed-in user's.
    finished = false;
    QCoro::Task<> linking = create();
    test::runUntil([&] { return stack.depth() == 2; });
    signIn();
    test::runUntil([&] { return finished; });
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_EQ(boardFiles().size(), 2);
    ASSERT_EQ(opened.size(), 2);
    EXPECT_FALSE(opened.at(1).second) << "signed in: not limited";
    // The count stays at 5 because a board made with an active provider is not recorded as a guest
    // board.
    EXPECT_EQ(access_.guestBoardsUsed(), 5);

    // Without a screen stack to show the account-link screen there is no way to full access.
    cloud_.activeProvider.setValue(std::nullopt);
    // makeState() replaces state_, so the state that s refers to is destroyed here and s must not
    // be used any more. The new state has no pageHost, and ensureFullAccess() has to answer false
    // instead of waiting for a page that cannot appear.
    HomeScreenState& bare = makeState();
    EXPECT_FALSE(runSync(bare.ensureFullAccess()));
}

// The default build has no client ids: the sixth board's page cannot ask for a sign-in, so it
// says what the guest may still do and that signing in is not available.
TEST_F(HomeTest, WithoutAProviderTheSixthBoardsPageSaysWhatRemainsAndAsksNothingImpossible) {
    setGuestBoards(5);
    HomeScreenState& s = makeState();
    ScreenStack& stack = showPagesOf(s);
    // The subtitle is compared whole in both languages, so a change to either text has to be made
    // here too.
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        bool finished = false;
        // createBoard() holds finished by reference, so the flag must outlive the task. Each round
        // waits for finished before its scope ends, which keeps that true.
        QCoro::Task<> creating = createBoard(s, finished);
        test::runUntil([&] { return stack.depth() == 2; });
        auto* page = qobject_cast<AccountLinkScreen*>(stack.currentScreen());
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->subtitleLabel()->fullText(),
                  uiLanguage().value() == u"ar"
                      ? QStringLiteral("وضع الزائر المحدود: يمكنك الكتابة بالقلم والمحو على "
                                       "سبوراتك وحذفها. تسجيل الدخول غير متاح في هذه النسخة، "
                                       "وتبقى لوحاتك محفوظة على هذا الجهاز.")
                      : QStringLiteral("Limited guest mode: you can write with the pen, erase "
                                       "and delete your boards. Signing in is not available in "
                                       "this version; your boards stay saved on this device."));
        EXPECT_EQ(test::signInAsks(*page), QStringList());
        // Both provider buttons are still on the page, but disabled because no client is
        // registered.
        EXPECT_FALSE(page->providerButton(QStringLiteral("google"))->isEnabled());
        EXPECT_FALSE(page->providerButton(QStringLiteral("microsoft"))->isEnabled());
        ASSERT_TRUE(page->backButton()->isVisible()) << "the one way on is back";
        test::runUntil([&] { return !page->backButton()->visibleRegion().isEmpty(); });
        QTest::mouseClick(page->backButton(), Qt::LeftButton);
        test::runUntil([&] { return finished; });
    }
    // The language outlives the test, so it goes back to Arabic, which other tests expect at their
    // start.
    uiLanguage().setValue(QStringLiteral("ar"));
    EXPECT_EQ(stack.depth(), 1);
    EXPECT_TRUE(boardFiles().isEmpty());
}

TEST_F(HomeTest, BoardsCreatedWhileSignedInLeaveTheGuestCountAlone) {
    setGuestBoards(5);
    signIn();
    HomeScreenState& s = makeState();
    EXPECT_FALSE(s.isGuestViewOnly());
    // There is no page host in this test, so a true answer means that the active provider was
    // enough and no page was asked for, although five guest boards are already used.
    EXPECT_TRUE(runSync(s.ensureFullAccess()));
    runSync(s.createNewBoard());
    // Two boards made in quick succession must still get an id and a file each.
    runSync(s.createNewBoard());
    EXPECT_EQ(boardFiles().size(), 2);
    EXPECT_EQ(access_.guestBoardsUsed(), 5);
}

TEST_F(HomeTest, ANewBoardTakesTheNotebookAndSectionOfTheFilter) {
    struct Case {
        const char* name;
        const char* notebook;
        const char* section;
        bool without;
        const char* storedNotebook;
        const char* storedSection;
    };
    // The without-notebook filter wins over a notebook and section left in the other fields, and a
    // section is stored only along with a notebook. A new board therefore never has a section
    // without a notebook.
    const Case cases[] = {
        {"all boards", "", "", false, "", ""},
        {"notebook, all sections", "Math", "", false, "Math", ""},
        {"notebook and section", "Math", "Week 1", false, "Math", "Week 1"},
        {"without notebook", "Math", "Week 1", true, "", ""},
        {"a section without a notebook is dropped", "", "Week 1", false, "", ""},
    };
    // Nobody is signed in, so each case uses up one guest board and the five cases reach the limit
    // exactly. A sixth row would ask for an account, find no page host and create nothing, so the
    // size check below would fail; sign in first when adding one.
    HomeScreenState& s = makeState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s.notebookFilter = QString::fromUtf8(c.notebook);
        s.sectionFilter = QString::fromUtf8(c.section);
        s.withoutNotebookFilter = c.without;
        // The new id is not returned, so the new board is found as the one file name that was not
        // there before.
        const QStringList before = boardFiles();
        // Taken before the creation, so the stamp in the new id can be checked as not older than
        // this moment.
        const std::int64_t start = systemClock().nowMicros();
        runSync(s.createNewBoard());
        QStringList added = boardFiles();
        for (const QString& name : before) {
            added.removeOne(name);
        }
        ASSERT_EQ(added.size(), 1);
        // Cutting the suffix from the file name leaves the id, which is the letter b and then the
        // creation time in microseconds: b1700000000000000.whiteboard.json gives
        // b1700000000000000.
        const QString id = added.at(0).chopped(int(QStringLiteral(".whiteboard.json").size()));
        ASSERT_TRUE(id.startsWith(u'b'));
        bool isNumber = false;
        const std::int64_t stamp = id.mid(1).toLongLong(&isNumber);
        ASSERT_TRUE(isNumber);
        EXPECT_GE(stamp, start);
        const std::optional<BoardDocument> stored = runSync(local_.boards().loadBoard(id));
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->notebook, QString::fromUtf8(c.storedNotebook));
        EXPECT_EQ(stored->section, QString::fromUtf8(c.storedSection));
        EXPECT_EQ(stored->title, defaultBoardTitle(stored->modifiedAt));
        // The id, modifiedAt and the default title all come from one reading of the clock. With
        // two readings the id and the stored time could differ by a few microseconds.
        EXPECT_EQ(stored->modifiedAt, stamp);
        EXPECT_EQ(stored->background, QStringLiteral("plain"));
        EXPECT_EQ(boardPageCount(*stored), 1);
        EXPECT_TRUE(isBoardDocumentEmpty(*stored));
    }
}

// Refresh.

TEST_F(HomeTest, AFailedRefreshKeepsTheGridAndSaysWhy) {
    HomeScreenState& s = makeState();
    runSync(s.createNewBoard());
    runSync(s.refreshBoardLibrary());
    ASSERT_EQ(s.libraryEntries.size(), 1);
    const QList<BoardLibraryEntry> shown = s.libraryEntries;

    // From here listLibrary() asks broken_, whose folder function throws DataFolderError. The
    // failure passes through the real sync service before the refresh turns it into a message.
    failListing = true;
    {
        // The listing's own (English) reason goes to the log.
        test::ErrorLogCapture log;
        runSync(s.refreshBoardLibrary());
        EXPECT_EQ(s.libraryEntries, shown);
        EXPECT_FALSE(s.loading);
        ASSERT_FALSE(snacks.isEmpty());
        // The snack is made of two parts: a prefix saying that the list could not be loaded, and
        // the user's wording for the DataFolderError.
        EXPECT_EQ(snacks.last(),
                  QStringLiteral("تعذر تحميل القائمة: تعذر الوصول إلى مجلد بيانات البرنامج."));
        EXPECT_TRUE(log.text().contains(QStringLiteral("no documents folder")))
            << log.text().toStdString();
    }

    // The first load failing leaves an empty library shown, not a spinner for ever.
    HomeScreenState& fresh = makeState();
    // failListing is still set, so this state's first load fails as well. It starts with loading
    // true, and the failed refresh has to clear it. The earlier state is gone, since makeState()
    // replaced it.
    EXPECT_TRUE(fresh.loading);
    runSync(fresh.refreshBoardLibrary());
    EXPECT_FALSE(fresh.loading);
    EXPECT_TRUE(fresh.libraryEntries.isEmpty());
}

// A board that does not read, with a copy from an unfinished save beside it: both stay and
// the home screen says so, once.
TEST_F(HomeTest, ADamagedBoardWithALeftoverCopyIsNamedOnceAndBothStay) {
    HomeScreenState& s = makeState();
    saveBoard("b1", "سليمة");
    saveBoard("b2", "تالفة");
    // saveBoard() has made the folder and a valid file first; the board's content is then
    // overwritten with JSON that breaks off after its first key, and a copy is put beside it under
    // the same name with .tmp added.
    const QString damaged = QDir(dataFolder()).filePath(QStringLiteral("b2.whiteboard.json"));
    test::writeFile(damaged, "{\"id\":");
    test::writeFile(damaged + QStringLiteral(".tmp"), "copy");
    runSync(s.refreshBoardLibrary());
    ASSERT_EQ(s.libraryEntries.size(), 1);
    // The message names the file, because a title cannot be read from a board that does not parse.
    EXPECT_EQ(snacks, QStringList{QStringLiteral(
                          "تعذرت قراءة لوحة «b2.whiteboard.json»، وبقيت بجانبها نسخة من حفظ "
                          "لم يكتمل.")});
    // The refresh neither removes the copy nor puts it in the damaged board's place.
    EXPECT_EQ(test::readFile(damaged + QStringLiteral(".tmp")), "copy");
    // The state remembers what it has told, so a second refresh that finds the same damage adds no
    // snack.
    runSync(s.refreshBoardLibrary());
    EXPECT_EQ(snacks.size(), 1);
}

// Numbers the parser once misread crash nothing: the board is listed with the others, and
// a copy of it cut short is left out as damaged boards are.
TEST_F(HomeTest, BoardsWithNumbersTheParserOnceMisreadAreListedAndACutOneIsLeftOut) {
    HomeScreenState& s = makeState();
    saveBoard("b1", "سليمة");
    const QString folder = dataFolder();
    const auto board = [&](const char* id) {
        return QDir(folder).filePath(QString::fromLatin1(id) + QStringLiteral(".whiteboard.json"));
    };
    // The files are sealed with the cipher that the library reads with, so decryption succeeds and
    // what happens next depends on the JSON inside alone.
    const BoardCipher::Sealer sealer = test::runSync(cipher_.sealer());
    BoardDocument numbers;
    numbers.id = QStringLiteral("b2");
    numbers.title = QStringLiteral("أرقام");
    const QByteArray odd = test::withOddNumbers(boardToJson(numbers));
    test::writeFile(board("b2"), sealer.seal(odd));
    // The text is cut before it is sealed, so b3 decrypts properly and then ends in the middle of
    // its JSON. first() needs a valid length, so the odd JSON has to contain the word big;
    // otherwise indexOf() gives -1.
    test::writeFile(board("b3"), sealer.seal(odd.first(odd.indexOf("big"))));
    runSync(s.refreshBoardLibrary());
    QStringList titles;
    for (const BoardLibraryEntry& e : s.libraryEntries) {
        titles << e.id + u' ' + e.title;
    }
    // Sorted because the test is about which boards are listed, not about their order.
    titles.sort();
    EXPECT_EQ(titles, QStringList({"b1 سليمة", "b2 أرقام"}));
    // Unlike the damaged board of the test before, b3 has no leftover .tmp copy beside it, and it
    // is left out without a message.
    EXPECT_TRUE(snacks.isEmpty()) << snacks.join(u'\n').toStdString();
}

TEST_F(HomeTest, StartingListensToTheProviderAndSignedInRefreshesLoadTwice) {
    HomeScreenState& s = makeState();
    // start() makes the first refresh itself and begins to listen to the active provider; the test
    // calls no refresh anywhere below.
    s.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.loading; }, test::kHangGuardMs));
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(remoteLoads, 0) << "no provider: no remote listing";
    // The change of provider sets off a refresh, and a signed-in refresh loads twice, of which one
    // load asks the cloud: loads goes from 1 to 3 and remoteLoads from 0 to 1.
    signIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 3; }, test::kHangGuardMs));
    EXPECT_EQ(remoteLoads, 1);
    // Signing out is a change of provider too, and sets off one more load, from 3 to 4.
    cloud_.activeProvider.setValue(std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loads == 4; }, test::kHangGuardMs));
}

TEST_F(HomeTest, PendingBoardsGoUpInListOrderOnceAndTheNextRefreshSendsNothing) {
    // The times fall from h1 to h3, so the list, newest first, has them in the order in which they
    // are expected to go up.
    saveBoard("h1", "أ", "", "", 3'000);
    saveBoard("h2", "ب", "", "", 2'000);
    saveBoard("h3", "ج", "", "", 1'000);
    saveBoard("h4", "د", "", "", 4'000);  // an empty first page: no thumbnail
    saveBoard("h5", "هـ", "", "", 500);
    // A board without a thumbnail is not sent, which keeps h4 out. h5 gets one so that nothing but
    // its cloud copy can hold it back.
    for (const char* id : {"h1", "h2", "h3", "h5"}) {
        runSync(local_.boards().writeThumbnail(QString::fromLatin1(id), QByteArray("png")));
    }
    signIn();
    // Read after signIn(), because each call of it registers a new fake client. The cast is sound
    // since that fake is the type put into the map.
    auto client = std::static_pointer_cast<test::FakeCloudClient>(cloud_.clients.value("google"));
    // Another device has written h5's cloud copy since: it is never replaced from here.
    const QString otherDevices = QStringLiteral(R"({"modifiedAt":"2020-01-01T00:00:00.000Z"})");
    // This device has no record of the copy, so h5 ends up in failedUploadIds and the cloud's file
    // must stay as it was, letter for letter.
    client->files.insert("h5.meta.json", otherDevices);
    HomeScreenHooks hooks;
    hooks.uploadPendingLocalBoards = uploadPendingLocalBoards;
    HomeScreenState& s = makeState(std::move(hooks));

    const auto boardUploads = [&client] {
        QStringList ids;
        for (const QString& call : std::as_const(client->calls)) {
            // The suffix check leaves out the other text files that go up with a board. From a
            // call such as "uploadText h1.whiteboard.json", mid(11) drops the word and its space
            // and chopped(16) drops ".whiteboard.json", leaving h1.
            if (call.startsWith(u"uploadText ") && call.endsWith(u".whiteboard.json")) {
                ids << call.mid(11).chopped(16);
            }
        }
        return ids;
    };
    // runSync() returns when the refresh is over, while the upload run goes on behind it, so the
    // wait below is needed. The refresh counts two loads and the run's own refresh two more, which
    // makes 4. uploadRunning is checked as well, because the fourth load can come before the run
    // has ended.
    runSync(s.refreshBoardLibrary());
    // The upload run, then its own refresh, which finds nothing to send.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return loads == 4 && !s.uploadRunning; }, test::kHangGuardMs));
    EXPECT_EQ(boardUploads(), (QStringList{"h1", "h2", "h3"}));
    EXPECT_EQ(s.failedUploadIds, (QSet<QString>{"h5"}));
    EXPECT_EQ(client->files.value("h5.meta.json"), otherDevices);
    EXPECT_FALSE(client->files.contains("h4.whiteboard.json"));

    // This refresh adds its two loads, giving 6. The number of uploads stays at 3: h1 to h3 are
    // now in the cloud, h4 still has no thumbnail and h5 is not sent.
    runSync(s.refreshBoardLibrary());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return loads == 6 && !s.uploadRunning; }, test::kHangGuardMs));
    EXPECT_EQ(boardUploads().size(), 3);
}

TEST_F(HomeTest, OverlappingRefreshesShowTheNewerListingWhicheverFinishesLast) {
    Gate first;
    int calls = 0;
    HomeScreenServices held = services();
    held.loadBoardLibrary = [&](bool) -> QCoro::Task<QList<BoardLibraryEntry>> {
        // The number is copied before the first suspension. Reading calls after the wait would
        // give 2, and the older load would take itself for the newer one.
        const int call = ++calls;
        if (call == 1) {
            co_await first.wait();
            co_return QList<BoardLibraryEntry>{entry("old", "older listing")};
        }
        co_return QList<BoardLibraryEntry>{entry("new", "newer listing")};
    };
    // Built directly, because makeState() would use the fixture's own listing. state_ still owns
    // it, so TearDown() clears it away as usual.
    state_ = std::make_unique<HomeScreenState>(held, HomeScreenHooks{});
    HomeScreenState& s = *state_;
    // The first refresh runs as far as the closed gate and stays there. The second one, started
    // later, gets the second call and finishes first.
    QCoro::Task<> slow = s.refreshBoardLibrary();
    runSync(s.refreshBoardLibrary());
    EXPECT_EQ(idsOf(s.libraryEntries), QStringList{"new"});
    // Only now does the older load deliver its entries. The refresh has to notice that a newer one
    // has started since and drop them, or the grid would go back to the old listing.
    first.release();
    runSync(std::move(slow));
    EXPECT_EQ(idsOf(s.libraryEntries), QStringList{"new"}) << "the older load is dropped";
}

TEST_F(HomeTest, AStateThatGoesAwayDuringALoadIsNotTouchedAfterwards) {
    Gate gate;
    HomeScreenServices held = services();
    // The body uses its capture only before it suspends. It can therefore still finish after the
    // state has been destroyed, together with whatever copy of this function the state held.
    held.loadBoardLibrary = [&](bool) -> QCoro::Task<QList<BoardLibraryEntry>> {
        co_await gate.wait();
        co_return QList<BoardLibraryEntry>{entry("b1", "x")};
    };
    state_ = std::make_unique<HomeScreenState>(held, HomeScreenHooks{});
    QCoro::Task<> refresh = state_->refreshBoardLibrary();
    // Destroyed while its refresh is suspended inside the load, so the coroutine must check that
    // the state still exists before it writes any member.
    state_.reset();
    gate.release();
    runSync(std::move(refresh));  // resumes, finds the state gone, and stops
    // There is no state left to inspect; the test passes when the resumed coroutine reaches its
    // end without failing.
    SUCCEED();
}

TEST_F(HomeTest, BusyActionsReportFailuresAndAlwaysClearTheOverlay) {
    HomeScreenState& s = makeState();
    // busy is cleared by the time runSync() returns, so the action itself has to record what it
    // saw.
    QList<bool> busyDuring;
    const bool ok = runSync(s.runWithBusyLabel(
        [&]() -> QCoro::Task<> {
            busyDuring << s.busy;
            co_return;
        },
        QStringLiteral("label")));
    EXPECT_TRUE(ok);
    EXPECT_EQ(busyDuring, QList<bool>{true});
    // Only busy is reset at the end; the label keeps its last text, so busy and not the label
    // tells whether an action is running.
    EXPECT_EQ(s.busyLabel, QStringLiteral("label"));
    const bool failed = runSync(s.runWithBusyLabel(
        []() -> QCoro::Task<> {
            // The unreachable co_return makes the lambda a coroutine, so the exception is stored
            // in the task and comes out when that is awaited, not from the call itself. CloudError
            // carries a text meant for the user, which is shown without a prefix.
            throw CloudError(QStringLiteral("تعذرت المزامنة"));
            co_return;
        },
        QStringLiteral("label")));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(snacks, QStringList{QStringLiteral("تعذرت المزامنة")});
}

// The system's own text for an errno value, as the file functions report it.
QString systemReason(int code) {
    // strerror() answers in the system's language and encoding. Asking it here keeps the expected
    // texts right under any locale.
    return QString::fromLocal8Bit(std::strerror(code));
}

// A write that meets a full disk for real.
std::exception_ptr diskFullWrite() {
    try {
        // On Linux every write to /dev/full fails with ENOSPC, so this gets the real error of a
        // full disk without filling one. If nothing is thrown the function returns null, which the
        // caller's ASSERT_TRUE on the failure catches.
        writeFileBytes(QStringLiteral("/dev/full"), QByteArray(4096, 'x'), /*flush=*/true);
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(UserMessageOf, TheUserReadsTheProgramsWordsNamingTheCauseAndTheLogGetsTheDetails) {
    // A path with slashes and a .tmp ending, so that any leak of it into the text for the user is
    // easy to recognise.
    const QString path = QStringLiteral("/tmp/folder/b1.whiteboard.json.tmp");
    // Each row pairs a failure with the text the user sees and the detail that belongs in the log.
    // An empty logged field also marks a message that is shown exactly as the error carries it, in
    // both languages.
    const struct {
        const char* name;
        std::exception_ptr failure;
        const char16_t* shown;  // a key of the English table, or the text an error carries
        QString logged;         // empty: nothing goes to the log
    } cases[] = {
        {"the program's own message, carried as made",
         std::make_exception_ptr(CloudError(QStringLiteral("تعذرت المزامنة"))),
         u"تعذرت المزامنة",
         {}},
        {"a full disk, met for real", diskFullWrite(),
         u"تعذر حفظ الملف لأن القرص ممتلئ. أفرغ بعض المساحة ثم حاول مجدداً.",
         QStringLiteral("/dev/full: ") + systemReason(ENOSPC)},
        {"a full disk under a save that names no operation",
         std::make_exception_ptr(
             FileError(path, path + QStringLiteral(": ") + systemReason(ENOSPC))),
         u"تعذر حفظ الملف لأن القرص ممتلئ. أفرغ بعض المساحة ثم حاول مجدداً.",
         path + QStringLiteral(": ") + systemReason(ENOSPC)},
        {"a read-only file system",
         std::make_exception_ptr(FileError(path, systemReason(EROFS), FileError::Operation::write)),
         u"تعذر حفظ الملف لأن المجلد لا يقبل الكتابة فيه.", systemReason(EROFS)},
        {"a folder the user may not write to",
         std::make_exception_ptr(
             FileError(path, systemReason(EACCES), FileError::Operation::write)),
         u"تعذر حفظ الملف لأن المجلد لا يقبل الكتابة فيه.", systemReason(EACCES)},
        {"a file the user may not read",
         std::make_exception_ptr(FileError(path, systemReason(EACCES), FileError::Operation::read)),
         u"تعذرت قراءة الملف لأن النظام لا يسمح بالوصول إليه.", path},
        {"another failed write",
         std::make_exception_ptr(FileError(path, systemReason(EIO), FileError::Operation::write)),
         u"تعذر حفظ الملف", systemReason(EIO)},
        {"another failed read",
         std::make_exception_ptr(FileError(path, systemReason(EIO), FileError::Operation::read)),
         u"تعذر قراءة الملف", systemReason(EIO)},
        {"another file operation", std::make_exception_ptr(FileError(path, systemReason(EISDIR))),
         u"تعذر الوصول إلى الملف", systemReason(EISDIR)},
        {"a board key secure storage did not give",
         std::make_exception_ptr(
             BoardKeyError("the board key could not be loaded: secure storage read failed (7)")),
         u"لم يستجب التخزين الآمن للنظام، فتعذر الوصول إلى مفتاح اللوحات.",
         QStringLiteral("secure storage read failed (7)")},
        {"secure storage failing elsewhere",
         std::make_exception_ptr(
             SecureStorageError(QStringLiteral("org.freedesktop.Secret error"))),
         u"لم يستجب التخزين الآمن للنظام.", QStringLiteral("org.freedesktop.Secret error")},
        {"no data folder",
         std::make_exception_ptr(DataFolderError(QStringLiteral("no documents folder"))),
         u"تعذر الوصول إلى مجلد بيانات البرنامج.", QStringLiteral("no documents folder")},
        {"any other failure", std::make_exception_ptr(std::runtime_error("parser state 12")),
         u"حدث خطأ غير متوقع في التطبيق.", QStringLiteral("parser state 12")},
        {"not even an exception", std::make_exception_ptr(7), u"حدث خطأ غير متوقع في التطبيق.",
         QStringLiteral("unknown exception")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.failure);
        for (const char* language : {"ar", "en"}) {
            SCOPED_TRACE(language);
            uiLanguage().setValue(QString::fromLatin1(language));
            // A new capture for each language, so the log text checked below comes from this one
            // message.
            test::ErrorLogCapture log;
            const QString shown = errorMessageOf(c.failure);
            const bool carried = c.logged.isEmpty();
            // The Arabic text serves as the key for translate(), which gives the wording in the
            // current language. A carried message skips this and is compared as it is.
            EXPECT_EQ(shown, carried ? QString::fromUtf16(c.shown) : translate(c.shown));
            if (uiLanguage().value() == QStringLiteral("ar") || carried) {
                EXPECT_TRUE(test::isOwnWording(shown)) << shown.toStdString();
            } else {
                // The program's own English, not the Arabic key nor the system's wording.
                EXPECT_NE(shown, QString::fromUtf16(c.shown));
                EXPECT_FALSE(shown.contains(u'/')) << shown.toStdString();
            }
            if (!c.logged.isEmpty()) {
                // The technical detail must be in the log and must not be in what the user reads;
                // both halves are checked for each row that has one.
                EXPECT_FALSE(shown.contains(c.logged)) << shown.toStdString();
                EXPECT_TRUE(log.text().contains(c.logged)) << log.text().toStdString();
            } else {
                EXPECT_TRUE(log.text().isEmpty()) << log.text().toStdString();
            }
            // The board screen asks with the exception itself.
            try {
                // Rethrowing gives a reference to the exception as userMessageOf() takes it. The
                // row that throws the number 7 is not a std::exception, so it ends in the empty
                // handler below and has only errorMessageOf() to test.
                std::rethrow_exception(c.failure);
            } catch (const std::exception& error) {
                EXPECT_EQ(userMessageOf(error), shown);
            } catch (...) {
            }
        }
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

// Widgets.

TEST_F(HomeWidgetTest, AnEmptyLibraryShowsOnlyTheNewBoardTileAndNoSelectButton) {
    QList<QString> opened;
    HomeScreenHooks hooks;
    hooks.openBoardScreen = [&](QString id, bool) -> QCoro::Task<> {
        opened << id;
        co_return;
    };
    HomeScreen& home = makeScreen(hooks);
    EXPECT_FALSE(home.showsLoadingSpinner());
    BoardGridModel& model = home.grid()->gridModel();
    // Row 0 is the new-board tile, so outside selection mode the row count is the number of
    // visible boards plus one.
    ASSERT_EQ(model.rowCount(), 1);
    EXPECT_TRUE(model.isNewBoardTile(0));
    EXPECT_FALSE(home.selectButton()->isVisible());
    EXPECT_EQ(home.moreButton()->toolTip(), QStringLiteral("المزيد"));
    EXPECT_FALSE(home.guestBanner()->isVisible());

    // The tile creates a board and opens it; the closed board's refresh shows its card.
    const QRect tile = home.grid()->tileRect(0);
    // The click only starts the creation, which goes through storage and a refresh, so the test
    // waits for the second row before it reads opened.
    QTest::mouseClick(home.grid()->viewport(), Qt::LeftButton, {}, tile.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 2; }, test::kHangGuardMs));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(model.entryAt(1)->id, opened.at(0));
    EXPECT_TRUE(home.selectButton()->isVisible());

    // A tap on the card opens it; its options button opens the menu instead.
    QTest::mouseClick(home.grid()->viewport(), Qt::LeftButton, {},
                      home.grid()->tileRect(1).center() + QPoint(0, 30));
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 2; }, test::kHangGuardMs));
    EXPECT_EQ(opened.at(1), opened.at(0));
    // menuIds() deletes the menu it is given, so the menu may not be used after this call. Only
    // openBoardScreen is set here, which leaves open as the one item.
    EXPECT_EQ(menuIds(home.makeCardMenu(*model.entryAt(1))), QStringList{"open"});
}

TEST_F(HomeWidgetTest, ViewOnlyShowsTheBannerAndOnlyOpenAndDelete) {
    // saveBoard() writes straight to the store and does not touch the guest count. Both steps come
    // before makeScreen() so that the first load already finds the limit reached and one board.
    // With every action present, a missing item can only come from the view-only rules.
    setGuestBoards(5);
    saveBoard("b100", "Old board");
    HomeScreen& home = makeScreen(everyLibraryAction());
    EXPECT_TRUE(home.guestBanner()->isVisible());
    EXPECT_TRUE(home.guestBanner()->text().startsWith(QStringLiteral("وضع الزائر المحدود")));
    EXPECT_FALSE(home.selectButton()->isVisible());
    BoardGridModel& model = home.grid()->gridModel();
    // The new-board tile stays in view-only mode: one tile and one board make two rows.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(menuIds(home.makeCardMenu(*model.entryAt(1))), (QStringList{"open", "delete"}));
    EXPECT_EQ(menuIds(home.makeMoreMenu()),
              (QStringList{"refresh", "import", "-", "lang", "tour", "legal"}));
}

// Every entry of the more menu shows its icon whole, clear of the menu's rounded frame, with
// a gap before its label, in both directions.
TEST_F(HomeWidgetTest, TheMoreMenuDrawsAnIconForEveryEntryInsideTheMenu) {
    installLanguageScope();
    HomeScreen& home = makeScreen(everyLibraryAction());
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        std::unique_ptr<QMenu> menu(home.makeMoreMenu());
        menu->popup(home.mapToGlobal(QPoint(200, 100)));
        // The menu has to be exposed before it is grabbed, so that the picture and the action
        // geometry below belong to the laid-out menu.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get(), test::kHangGuardMs));
        const QImage shot = menu->grab().toImage();
        const bool rtl = menu->layoutDirection() == Qt::RightToLeft;
        EXPECT_EQ(rtl, uiLanguage().value() == QStringLiteral("ar"));
        const auto inkAt = [&shot](int x, int top, int bottom) {
            for (int y = top; y <= bottom; ++y) {
                const QColor c = shot.pixelColor(x, y);
                // A pixel counts as ink when its three channels add up to less than 480, an
                // average below 160. Grey 150 gives 450 and is ink; grey 200 gives 600 and is
                // background. This relies on the menu having a light background.
                if (c.red() + c.green() + c.blue() < 3 * 160) {
                    return true;
                }
            }
            return false;
        };
        int entries = 0;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            ++entries;
            SCOPED_TRACE(action->data().toString().toStdString());
            const QRect row = menu->actionGeometry(action);
            // Columns from inside the frame at the start edge: the first ink is the icon.
            QList<int> ink;
            // The step counts from the edge where a line begins: the left in English and the right
            // in Arabic, where step 2 in a picture 200 wide is x = 197. One set of limits then
            // serves both directions. The outer two columns are skipped at each side, as they
            // belong to the frame.
            for (int step = 2; step < shot.width() - 2; ++step) {
                const int x = rtl ? shot.width() - 1 - step : step;
                if (inkAt(x, row.top() + 2, row.bottom() - 2)) {
                    ink << step;
                }
            }
            ASSERT_FALSE(ink.isEmpty());
            EXPECT_GE(ink.first(), 8);
            int iconEnd = 0;
            // Ink columns less than 6 apart belong to the same icon; the first wider gap ends it.
            // With ink at 12 to 27 and again from 36, the icon ends at 27, because 36 - 27 is 9,
            // and its width is 16.
            while (iconEnd + 1 < ink.size() && ink.at(iconEnd + 1) - ink.at(iconEnd) < 6) {
                ++iconEnd;
            }
            const int iconWidth = ink.at(iconEnd) - ink.first() + 1;
            // An icon narrower than 10 columns would be missing or cut off, and one wider than 24
            // would have run into its label without a gap.
            EXPECT_GE(iconWidth, 10);
            EXPECT_LE(iconWidth, 24);
            EXPECT_LT(iconEnd + 1, ink.size()) << "no label after the icon";
        }
        // Nobody has used up the guest boards here, so exportAll is present: refresh, exportAll,
        // import, lang, tour and legal.
        EXPECT_EQ(entries, 6);
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

// The banner, the account screen and the home tour tell the limited mode as the board has it
// (the pen, the eraser, deleting), and only a build with a provider asks to sign in.
TEST_F(HomeWidgetTest, TheLimitedModeIsToldAsTheBoardHasItAndSignInIsAskedOnlyWhereOffered) {
    setGuestBoards(5);
    saveBoard("b100", "Old board");
    struct Case {
        const char* name;
        bool provider;
        const char* language;
        QString banner;
        QString tourStep;
    };
    const QString tourAr = QStringLiteral(
        "البطاقة الأولى سبورة جديدة. وللزائر خمس لوحات، ثم تبقى له الكتابة بالقلم والمحو على "
        "لوحاته وحذفها.");
    const QString tourEn = QStringLiteral(
        "The first card is a new board. A guest gets five boards; after that they can still "
        "write with the pen, erase and delete their boards.");
    // The rows without a provider must come first. offerSignIn() registers a client that stays for
    // the rest of the test, so a later row could not go back to having none.
    const Case cases[] = {
        {"no provider", false, "ar",
         QStringLiteral("وضع الزائر المحدود: يمكنك الكتابة بالقلم والمحو على سبوراتك وحذفها. "
                        "تسجيل الدخول غير متاح في هذه النسخة، وتبقى لوحاتك محفوظة على هذا "
                        "الجهاز."),
         tourAr},
        {"no provider, English", false, "en",
         QStringLiteral("Limited guest mode: you can write with the pen, erase and delete your "
                        "boards. Signing in is not available in this version; your boards stay "
                        "saved on this device."),
         tourEn},
        {"Google Drive offered", true, "ar",
         QStringLiteral("وضع الزائر المحدود: يمكنك الكتابة بالقلم والمحو على سبوراتك وحذفها. "
                        "سجّل الدخول بحساب Google Drive لإنشاء لوحات جديدة واستخدام بقية الأدوات "
                        "والتصدير والمشاركة."),
         tourAr},
        {"Google Drive offered, English", true, "en",
         QStringLiteral("Limited guest mode: you can write with the pen, erase and delete your "
                        "boards. Sign in with a Google Drive account to create new boards and use "
                        "the other tools, export and sharing."),
         tourEn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.provider) {
            offerSignIn();
        }
        uiLanguage().setValue(QString::fromLatin1(c.language));
        // Each round builds a new screen after the provider and language are set, and makeScreen()
        // destroys the one before it, so no widget may be kept from round to round.
        HomeScreen& home = makeScreen();
        EXPECT_TRUE(home.guestBanner()->isVisible());
        EXPECT_EQ(home.guestBanner()->text(), c.banner);
        EXPECT_EQ(test::signInAsks(home).size(), c.provider ? 1 : 0)
            << test::signInAsks(home).join(u'|').toStdString();
        // The tour is built from the providers on offer, yet its second step must read the same
        // with and without one: the guest's limits do not depend on signing in being possible.
        const QList<TourStep> tour = homeTourSteps(cloud_.offeredProviders());
        ASSERT_GT(tour.size(), 1);
        EXPECT_EQ(tour.at(1).id, QStringLiteral("newBoard"));
        EXPECT_EQ(tour.at(1).text, c.tourStep);
    }
    uiLanguage().setValue(QStringLiteral("ar"));
}

TEST_F(HomeWidgetTest, ChipsAndSearchDriveTheGridAndSelectionModeSwapsTheTitleBar) {
    // The two boards in Math have different sections and one board has no notebook, so every kind
    // of chip is present. The falling times fix the order of the cards.
    saveBoard("b1", "Cloud Math", "Math", "Algebra", 3);
    saveBoard("b2", "Loose page", "", "", 2);
    saveBoard("b3", "Geometry", "Math", "Shapes", 1);
    HomeScreen& home = makeScreen();
    BoardGridModel& model = home.grid()->gridModel();
    ASSERT_EQ(model.rowCount(), 4);
    QList<QPushButton*> chips = home.notebookChipButtons();
    ASSERT_EQ(chips.size(), 3);  // all boards, Math, without notebook
    EXPECT_EQ(chips.at(0)->text(), QStringLiteral("كل اللوحات"));
    EXPECT_TRUE(chips.at(0)->isChecked());
    EXPECT_EQ(chips.at(2)->text(), QStringLiteral("بدون دفتر"));
    chips.at(1)->click();
    EXPECT_EQ(home.state().notebookFilter, QStringLiteral("Math"));
    // Counted with the tile: Math leaves two boards and so 3 rows; the section Shapes then leaves
    // Geometry alone and 2 rows.
    EXPECT_EQ(model.rowCount(), 3);
    const QList<QPushButton*> sections = home.sectionChipButtons();
    ASSERT_EQ(sections.size(), 3);  // all sections, Algebra, Shapes
    sections.at(2)->click();
    EXPECT_EQ(model.rowCount(), 2);
    // The buttons are asked for again because the choices made since may have rebuilt the row;
    // pointers from the first list are not used after that.
    home.notebookChipButtons().at(0)->click();
    EXPECT_TRUE(home.state().sectionFilter.isEmpty());

    // The first text narrows three boards to two and resets the model once. The second is the same
    // search after trimming, so the model must not be reset again and the total rises by exactly
    // one.
    const int resetsBefore = model.resets();
    home.searchField()->setText(QStringLiteral("  math"));
    EXPECT_EQ(model.rowCount(), 3);  // the tile, "Cloud Math" and Geometry in Math
    home.searchField()->setText(QStringLiteral("math "));
    EXPECT_EQ(model.resets(), resetsBefore + 1) << "the same result keeps the grid";

    // The search has to be emptied first, since selecting all takes only the visible boards and
    // the count below expects all three.
    home.searchField()->clear();
    home.selectButton()->click();
    EXPECT_TRUE(home.cancelSelectionButton()->isVisible());
    EXPECT_FALSE(home.selectButton()->isVisible());
    EXPECT_FALSE(model.isNewBoardTile(0)) << "no new-board tile while selecting";
    EXPECT_EQ(home.selectionTitle()->text(), QStringLiteral("0 محددة"));
    EXPECT_EQ(home.selectAllButton()->text(), QStringLiteral("تحديد الكل"));
    home.selectAllButton()->click();
    EXPECT_EQ(home.selectionTitle()->text(), QStringLiteral("3 محددة"));
    EXPECT_EQ(home.selectAllButton()->text(), QStringLiteral("إلغاء تحديد الكل"));
    QTest::keyClick(&home, Qt::Key_Escape);
    EXPECT_FALSE(home.state().selecting) << "the back action leaves selection mode";
    home.selectButton()->click();
    home.cancelSelectionButton()->click();
    EXPECT_FALSE(home.state().selecting);
    EXPECT_TRUE(home.selectButton()->isVisible());
    EXPECT_TRUE(model.isNewBoardTile(0));
}

TEST_F(HomeWidgetTest, BoardsWhoseKeyCannotBeReadAreToldOfWithARetryNotShownAsAnEmptyLibrary) {
    installLanguageScope();
    const QString keyEntry = QString::fromUtf16(secure_entries::boardKey);
    {
        // Two boards sealed under the key of the real keyring, by a cipher that is gone before
        // the entry goes, so its re-save cannot put it back.
        BoardCipher writer(secrets_, qtTimerSource(), BoardCipher::Options{});
        // The boards are written through a cipher of their own and not by saveBoard(), which goes
        // through cipher_. That way cipher_, which the screen's library reads with, first needs
        // the key when the entry has already been removed.
        BoardStore store(QStringLiteral("Velnor"), writer);
        for (const char* id : {"k1", "k2"}) {
            BoardDocument d;
            d.id = QString::fromUtf8(id);
            d.title = QStringLiteral("لوحة");
            runSync(store.saveBoard(d));
        }
        runSync(writer.idle());
    }
    ASSERT_EQ(boardFiles().size(), 2);
    const std::optional<QString> key = runSync(secrets_.read(keyEntry));
    // The key is about to be removed from a real keyring, so the test stops here unless it holds a
    // copy it can put back.
    ASSERT_TRUE(key && !key->isEmpty());
    runSync(secrets_.remove(keyEntry));
    // The key goes back into the keyring whatever happens below, for the tests after this one.
    const std::shared_ptr<void> restore(nullptr, [&](void*) {
        if (!runSync(secrets_.read(keyEntry))) {
            runSync(secrets_.write(keyEntry, *key));
        }
    });

    HomeScreen& home = makeScreen();
    HomeScreenState& s = home.state();
    EXPECT_TRUE(s.boardKeyUnavailable);
    EXPECT_TRUE(snacks.isEmpty()) << snacks.join(u'\n').toStdString();
    EXPECT_EQ(boardFiles().size(), 2) << "the boards stay as they are";
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        // Lets the language change reach the widgets and their layout before texts and sizes are
        // read.
        QApplication::processEvents();
        const bool arabic = isArabicUi();
        EXPECT_EQ(home.layoutDirection(), arabic ? Qt::RightToLeft : Qt::LeftToRight);
        EXPECT_TRUE(home.boardKeyPage()->isVisible());
        EXPECT_FALSE(home.grid()->isVisible()) << "no empty library, no new-board tile";
        EXPECT_FALSE(home.searchField()->isVisible());
        EXPECT_FALSE(home.selectButton()->isVisible());
        EXPECT_FALSE(home.showsLoadingSpinner());
        EXPECT_EQ(home.boardKeyTitle()->text(), translate(u"لا يمكن فتح لوحاتك الآن"));
        EXPECT_EQ(home.boardKeyMessage()->text(),
                  translate(u"لوحاتك محفوظة على هذا الجهاز، لكن التخزين الآمن للنظام لم يُعطِ "
                            u"مفتاحها. افتح قفل سلسلة المفاتيح أو سجّل الدخول إلى التخزين الآمن "
                            u"للنظام، ثم حاول مجدداً."));
        EXPECT_EQ(home.retryBoardKeyButton()->text(), translate(u"حاول مجدداً"));
        if (!arabic) {
            EXPECT_EQ(home.boardKeyTitle()->text(),
                      QStringLiteral("Your boards cannot be opened right now"));
        }

        // Drawn: each text inside the window, stacked title, message, button.
        const QImage image = test::drawnImage(home);
        // The page's background colour. inkBounds() looks for what stands out from it, so this
        // value must change together with the page's.
        const QColor page(0xFFF6F8FB);
        QRect previous;
        for (QWidget* part : {static_cast<QWidget*>(home.boardKeyTitle()),
                              static_cast<QWidget*>(home.boardKeyMessage()),
                              static_cast<QWidget*>(home.retryBoardKeyButton())}) {
            if (auto* label = qobject_cast<QLabel*>(part)) {
                // A wrapped label can be given less height than its text needs, which cuts off its
                // last lines without changing text(). The comparison finds that.
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << "every wrapped line has room: " << label->text().toStdString();
            }
            const QRect area(part->mapTo(&home, QPoint(0, 0)), part->size());
            const QRect ink = test::inkBounds(image, page, area);
            ASSERT_FALSE(ink.isNull()) << part->metaObject()->className();
            EXPECT_TRUE(image.rect().contains(ink));
            EXPECT_GT(ink.width(), 40);
            if (!previous.isNull()) {
                // Each part must begin below the ink of the one before it. The first part has none
                // before it, which the null rectangle tells.
                EXPECT_GT(ink.top(), previous.bottom());
            }
            previous = ink;
        }
        // Nothing of the library below the button: no tile, no grid.
        const QRect below(0, previous.bottom() + 8, image.width(),
                          image.height() - previous.bottom() - 8);
        // The area begins 8 pixels below the button's ink, to leave out its lower edge, and
        // reaches to the bottom of the window; a grid or tile still drawn would leave ink there.
        EXPECT_TRUE(test::inkBounds(image, page, below).isNull());
        test::keepPicture(home, QStringLiteral("home-board-key-") + QString::fromLatin1(language));
    }
    uiLanguage().setValue(QStringLiteral("ar"));

    // Once the key is back, the retry lists the boards.
    runSync(secrets_.write(keyEntry, *key));
    // The click returns before the load is done, so the test waits for both boards. The same
    // screen and cipher have to recover, without being built again.
    QTest::mouseClick(home.retryBoardKeyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.libraryEntries.size() == 2; }, test::kHangGuardMs));
    EXPECT_FALSE(s.boardKeyUnavailable);
    QApplication::processEvents();
    EXPECT_FALSE(home.boardKeyPage()->isVisible());
    EXPECT_TRUE(home.grid()->isVisible());
    EXPECT_EQ(home.grid()->gridModel().rowCount(), 3);
}

TEST_F(HomeWidgetTest, ABusyActionDimsTheWindowWithItsLabelUntilItEnds) {
    HomeScreen& home = makeScreen();
    Gate gate;
    std::function<QCoro::Task<>()> action = [&gate]() -> QCoro::Task<> { co_await gate.wait(); };
    // The task runs at once as far as the closed gate, so the overlay must already be there on the
    // next line, with no wait.
    QCoro::Task<bool> running =
        home.state().runWithBusyLabel(std::move(action), QStringLiteral("جارٍ الإنشاء"));
    QWidget* overlay = home.busyOverlay();
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isVisible());
    bool labelled = false;
    for (QLabel* label : overlay->findChildren<QLabel*>()) {
        labelled = labelled || label->text() == QStringLiteral("جارٍ الإنشاء");
    }
    EXPECT_TRUE(labelled);
    gate.release();
    EXPECT_TRUE(runSync(std::move(running)));
    // The overlay is gone when the action has ended, not merely hidden, so a caller has to expect
    // null from busyOverlay().
    EXPECT_EQ(home.busyOverlay(), nullptr);
}

// The cloud's announcement is told by the screen shown, once: the home screen under its
// window's snack bar, as the root of its stack.
TEST_F(HomeTest, TheHomeScreenTellsTheCloudsAnnouncementsWhileItShows) {
    test::StackWindow shown;
    const QString waiting = QStringLiteral("تغيّرت نسخة السحابة من «الجبر» على جهاز آخر");
    cloud_.announcement.setValue(waiting);
    // The screen gets the timers of the test window, the same ones that are handed to the helper
    // below, so both work with one source of time.
    auto* home = new HomeScreen(services(), {}, shown.timers);
    shown.stack->setRoot(home);
    // Being the stack's root is not enough: the message is taken only once the window shows. Taken
    // earlier, it would be cleared without anyone having seen it.
    EXPECT_EQ(cloud_.announcement.value(), waiting) << "not shown yet";
    shown.window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !home->state().loading; }, test::kHangGuardMs));
    test::expectAnnouncementsToldOnceWhileShown(cloud_, *shown.stack, shown.snacks->messages(),
                                                shown.timers, waiting);
}

}  // namespace
}  // namespace velnor
