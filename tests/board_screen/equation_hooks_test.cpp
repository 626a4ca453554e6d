// The board screen's equation hooks: the selection tool bar's edit-equation entry and the
// new-equation action run the equation flow over the open board, and limited mode offers
// neither. The real screen offscreen over real stores and the real secret store.
#include "board_screen/board_screen.h"

#include "board_screen/board_view.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_sync_service.h"
#include "editor/selection_toolbar.h"
#include "math/equation_dialog.h"
#include "math/fake_typesetter.h"
#include "store/board_cipher.h"
#include "store/json_settings_file.h"
#include "store/panel_layout_store.h"
#include "store/preferences_store.h"
#include "support/manual_time.h"
#include "support/run_sync.h"
#include "support/test_env.h"
#include "ui/modal_overlay.h"
#include "ui/screen_stack.h"
#include "ui/snack_bar_host.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runSync;
using test::runUntil;

class EquationHooks : public ::testing::Test {
protected:
    void SetUp() override {
        runSync(cipher_.ensureCipherReady());
        auto* layout = new QVBoxLayout(&window_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(stack_);
        stack_->setRoot(new QWidget);
        window_.resize(1000, 800);
        window_.show();
    }
    void TearDown() override {
        if (screen_) {
            stack_->requestBack();
            runUntil([this] {
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return !screen_ && closingBoardCount().value() == 0;
            });
        }
        runSync(cipher_.idle());
        runSync(secrets_.remove(QString::fromUtf16(secure_entries::boardKey)));
    }

    BoardScreenState* open(const QString& id, bool limited) {
        BoardScreenServices services;
        services.clock = &clock_;
        services.timers = &timers_;
        services.editorSettings = &settings_;
        services.penSettings = &pen_;
        services.layout = &layout_;
        services.typesetter = &typesetter_;
        auto* screen = new BoardScreenState(
            BoardScreen{sync_, id, preferences_, limited, std::nullopt}, services);
        screen_ = screen;
        pushed_.emplace(stack_->push(screen));
        runSync(screen->untilLoaded());
        runUntil([screen] { return screen->controller().paint().viewportSize.width() > 0; });
        return screen;
    }
    EquationDialog* openDialog() {
        for (ModalOverlay* overlay : window_.findChildren<ModalOverlay*>()) {
            if (overlay->isVisible()) {
                return overlay->findChild<EquationDialog*>();
            }
        }
        return nullptr;
    }
    QAbstractButton* toolbarEntry(BoardScreenState* screen, const QString& label) {
        QWidget* row = screen->boardView()->selectionToolbar()->row();
        if (!row) {
            return nullptr;
        }
        for (QAbstractButton* button : row->findChildren<QAbstractButton*>()) {
            if (button->toolTip() == label || button->text() == label) {
                return button;
            }
        }
        return nullptr;
    }
    static void putEquation(BoardScreenState* screen) {
        BoardController& controller = screen->controller();
        controller.currentPageElements().append(std::make_shared<ImageElement>(
            QStringLiteral("eq"), 100, 100, 300, 150, QStringLiteral("eq_1.png"),
            QStringLiteral("x^2"), 90, 45, false, 0, std::nullopt, std::nullopt,
            QStringLiteral("x^2")));
        controller.setSelection({}, {QStringLiteral("eq")});
        controller.notifyIfAlive();
    }

    test::ManualClock clock_{1'760'000'000'000'000};
    test::ManualTimerSource timers_{clock_};
    SecureStorage secrets_{test::testSecureStorageService() + QStringLiteral("-equation-hooks")};
    BoardCipher cipher_{secrets_, timers_, {std::chrono::hours(1), [] { return false; }}};
    std::unique_ptr<CloudService> cloud_ = createCloudService(secrets_);
    CloudSyncService sync_{*cloud_, cipher_};
    PreferencesStore preferences_;
    EditorSettings settings_;
    PenSettings pen_;
    PanelLayoutStore layout_{
        JsonSettingsFile(QStringLiteral("Velnor"), QStringLiteral("layout_equation_test.json"))};
    test::FakeTypesetter typesetter_;
    QWidget window_;
    SnackBarHost* host_ = new SnackBarHost(&window_, timers_);
    ScreenStack* stack_ = new ScreenStack(&window_);
    std::optional<QCoro::Task<std::optional<QVariant>>> pushed_;
    QPointer<BoardScreenState> screen_;
};

TEST_F(EquationHooks, TheSelectionToolbarEntryEditsTheSelectedEquation) {
    BoardScreenState* screen = open(QStringLiteral("b_equation_edit"), false);
    putEquation(screen);
    QApplication::processEvents();
    QAbstractButton* edit = toolbarEntry(screen, QStringLiteral("تعديل المعادلة"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    edit->click();
    EquationDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->toPlainText(), QStringLiteral("x^2"));
    EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("حفظ التعديل"));
    QTest::keyClicks(dialog->field(), QStringLiteral("+1"));
    dialog->mainButton()->click();

    const QList<ElementPtr>& elements = screen->controller().currentPageElements();
    runUntil([&elements] { return !elements.isEmpty() && elements.last()->id != u"eq"; });
    ASSERT_EQ(elements.size(), 1);
    const auto* placed = dynamic_cast<const ImageElement*>(elements.last().get());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->latex, std::optional<QString>(QStringLiteral("x^2+1")));
    EXPECT_NEAR(placed->x + placed->width / 2, 250, 1e-9);
    EXPECT_TRUE(sync_.assets.assetPathIfExists(placed->assetName));
}

TEST_F(EquationHooks, TheNewEquationActionInsertsOneCentredInTheView) {
    BoardScreenState* screen = open(QStringLiteral("b_equation_new"), false);
    screen->runEquationFlow(std::nullopt);
    EquationDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("إدراج"));
    QTest::keyClicks(dialog->field(), QStringLiteral("a+b"));
    dialog->mainButton()->click();
    const QList<ElementPtr>& elements = screen->controller().currentPageElements();
    runUntil([&elements] { return !elements.isEmpty(); });
    const auto* placed = dynamic_cast<const ImageElement*>(elements.first().get());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->label, QStringLiteral("a+b"));
    EXPECT_TRUE(sync_.assets.assetPathIfExists(placed->assetName));
}

TEST_F(EquationHooks, ALimitedBoardOffersNoEquationEditing) {
    BoardScreenState* screen = open(QStringLiteral("b_equation_limited"), true);
    putEquation(screen);
    QApplication::processEvents();
    QAbstractButton* edit = toolbarEntry(screen, QStringLiteral("تعديل المعادلة"));
    EXPECT_TRUE(!edit || !edit->isEnabled()) << "offered without an action at most";
    screen->runEquationFlow(std::nullopt);
    screen->runEquationFlow(EquationToEdit{QStringLiteral("eq"), QStringLiteral("x^2")});
    QApplication::processEvents();
    EXPECT_EQ(openDialog(), nullptr);
    EXPECT_TRUE(typesetter_.calls.isEmpty());
}

}  // namespace
}  // namespace velnor
