// The settings screen, the consent screen and the policy sheets as the main window opens
// them.
#include "app/app_root_fixture.h"

#include "app/error_reports.h"
#include "base/translation.h"
#include "board_screen/board_screen.h"
#include "library/consent_screen.h"
#include "library/policy_documents.h"
#include "library/settings_screen.h"
#include "support/run_sync.h"
#include "support/shown_modal.h"
#include "support/test_pictures.h"
#include "ui/language_scope.h"
#include "ui/modal_overlay.h"
#include "ui/toggle_switch.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::shownInModal;

class SettingsWiringTest : public test::AppRootFixture {
protected:
    SettingsWiringTest() : AppRootFixture("-settings-wiring") {}
    // uiLanguage() is shared by the whole process and the first test leaves it at "en", so Arabic
    // is put back before the base class takes the fixture down.
    void TearDown() override {
        uiLanguage().setValue(QStringLiteral("ar"));
        AppRootFixture::TearDown();
    }

    static void keepPicture(QWidget& window, const QString& name) {
        // Pending layout and paint events run first, so the picture shows the settled window. The
        // platform name keeps pictures from different Qt platforms apart: "settings_ar" under
        // offscreen becomes "settings_ar_offscreen".
        QApplication::processEvents();
        test::keepPicture(window, name + u'_' + QGuiApplication::platformName());
    }
};

TEST_F(SettingsWiringTest, TheBoardMenuOpensTheSettingsWhoseSwitchStoresTheReportChoice) {
    installLanguageScope();
    auto root = openHome();
    BoardScreen* board = openBoardFromHome(*root);
    ASSERT_NE(board, nullptr);
    board->boardMenuAction(QStringLiteral("settings"));
    SettingsScreen* settings = shownInModal<SettingsScreen>(*root);
    ASSERT_NE(settings, nullptr) << "the real screen, in a sheet";
    EXPECT_EQ(ModalOverlay::of(settings)->kind(), ModalKind::sheet);
    EXPECT_GT(settings->height(), root->height() / 3) << "a tall sheet";
    auto* feedback = settings->content()->findChild<QPushButton*>(u"feedback"_qs);
    ASSERT_NE(feedback, nullptr) << "the app hands in the suggestions sheet";
    keepPicture(*root, u"settings_ar"_qs);

    auto* reportSwitch = settings->content()->findChild<ToggleSwitch*>(u"errorReports"_qs);
    ASSERT_NE(reportSwitch, nullptr);
    // The stored choice is loaded before the switch is read, so the state tested next is the
    // loaded one.
    test::runSync(errorReports().loadReportSettings());
    // The click under test has to turn reports off, so a switch that is off is turned on first. It
    // is then looked up again instead of keeping the old pointer across the change.
    if (!reportSwitch->isChecked()) {
        reportSwitch->click();
        reportSwitch = settings->content()->findChild<ToggleSwitch*>(u"errorReports"_qs);
    }
    reportSwitch->click();
    const QString file = ErrorReports::settingsPath();
    ASSERT_TRUE(pumpUntil([&file] {
        // The file is written some time after the click, hence the polling. contains() is needed
        // because toBool() also gives false for a missing key, so an absent or unreadable file
        // would pass as "off".
        const QJsonObject stored = QJsonDocument::fromJson(test::readFile(file)).object();
        return stored.contains(u"enabled") && !stored.value(u"enabled").toBool();
    })) << test::readFile(file).toStdString();
    EXPECT_FALSE(errorReports().errorReportsEnabled().value());
    EXPECT_FALSE(settings->content()->findChild<ToggleSwitch*>(u"errorReports"_qs)->isChecked());

    uiLanguage().setValue(QStringLiteral("en"));
    keepPicture(*root, u"settings_en"_qs);
    test::runSync(errorReports().setErrorReportsEnabled(true));
    closeModal(settings);
    closeRoot(root);
}

TEST_F(SettingsWiringTest, TheHomesLegalChoiceOpensThePolicySheet) {
    auto root = openHome();
    HomeScreen* home = root->homeScreen();
    ASSERT_NE(home, nullptr);
    for (const auto& [choice, title] : {std::pair{u"سياسة الخصوصية", u"سياسة الخصوصية"},
                                        std::pair{u"شروط الاستخدام", u"شروط الاستخدام"}}) {
        // The menu is owned by this pass, and its action is found by its data rather than by its
        // translated text.
        std::unique_ptr<QMenu> menu(home->makeMoreMenu());
        for (QAction* action : menu->actions()) {
            if (action->data().toString() == u"legal") {
                action->trigger();
            }
        }
        QPushButton* button = waitForButton(*root, QString::fromUtf16(choice));
        ASSERT_NE(button, nullptr);
        button->click();
        PolicySheet* sheet = nullptr;
        // The condition also stores the sheet it finds, so sheet is non-null once the wait
        // succeeds.
        ASSERT_TRUE(pumpUntil([&] { return (sheet = shownInModal<PolicySheet>(*root)); }));
        EXPECT_EQ(sheet->document().titleAr, QString::fromUtf16(title));
#ifdef Q_OS_WIN
        EXPECT_EQ(sheet->document().sections.last().heading, u"ملحق خاص بمنصتك (Windows)"_qs);
#else
        EXPECT_EQ(sheet->document().sections.last().heading, u"ملحق خاص بمنصتك (Linux)"_qs);
#endif
        closeModal(sheet);
        // The closed sheet must be gone before the next pass, or the search there could find the
        // privacy sheet while the terms are expected.
        ASSERT_TRUE(pumpUntil([&root] { return !shownInModal<PolicySheet>(*root); }));
    }
    closeRoot(root);
}

}  // namespace
}  // namespace velnor
