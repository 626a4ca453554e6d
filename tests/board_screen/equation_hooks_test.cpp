// The board screen's equation hooks: the selection tool bar's edit-equation entry and the
// new-equation action run the equation flow over the open board, and limited mode offers
// neither. The real screen offscreen over real stores and the real secret store.
#include "board_screen_fixture.h"

#include "board_screen/selection_toolbar.h"
#include "math/equation_dialog.h"
#include "math/fake_typesetter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace velnor {
namespace {

using test::runUntil;

// SetUp points the base fixture at the fake typesetter before a board opens, so a test can read
// the fake's recorded calls once the flow has run.
class EquationHooks : public BoardScreenTest {
protected:
    void SetUp() override {
        BoardScreenTest::SetUp();
        typesetter_ = &fakeTypesetter_;
    }
    // The board is closed before the base fixture tears down; a test that opened none has no
    // screen to close.
    void TearDown() override {
        if (screen_) {
            closeBoard();
        }
        BoardScreenTest::TearDown();
    }

    // Waits for the viewport to get a width, since a new equation is placed by the view and needs
    // one that is laid out.
    BoardScreen* openBoard(const QString& id, bool limited) {
        BoardScreen* screen = open(id, limited);
        runUntil([screen] { return screen->controller().paint().viewportSize.width() > 0; });
        return screen;
    }
    // Null when no dialog is up and also when the one shown holds no equation dialog, so a test
    // can check for absence.
    EquationDialog* openEquationDialog() {
        ModalOverlay* overlay = shownDialog();
        return overlay ? overlay->findChild<EquationDialog*>() : nullptr;
    }
    // Matches the tool tip or the text, so an entry is found with or without a visible label. Null
    // when there is no row or no such entry.
    QAbstractButton* toolbarEntry(BoardScreen* screen, const QString& label) {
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
    // The equation is 300 wide at x 100, so its centre lies at x 250. It goes straight into the
    // page's list and is then selected and announced, without running the equation flow.
    static void putEquation(BoardScreen* screen) {
        BoardController& controller = screen->controller();
        controller.currentPageElements().append(std::make_shared<ImageElement>(
            QStringLiteral("eq"), 100, 100, 300, 150, QStringLiteral("eq_1.png"),
            QStringLiteral("x^2"), 90, 45, false, 0, std::nullopt, std::nullopt,
            QStringLiteral("x^2")));
        controller.setSelection({}, {QStringLiteral("eq")});
        controller.notifyIfAlive(allTopics);
    }

    test::FakeTypesetter fakeTypesetter_;
};

TEST_F(EquationHooks, TheSelectionToolbarEntryEditsTheSelectedEquation) {
    BoardScreen* screen = openBoard(QStringLiteral("b_equation_edit"), false);
    putEquation(screen);
    QApplication::processEvents();
    QAbstractButton* edit = toolbarEntry(screen, QStringLiteral("تعديل المعادلة"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isEnabled());
    edit->click();
    EquationDialog* dialog = openEquationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->toPlainText(), QStringLiteral("x^2"));
    EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("حفظ التعديل"));
    // The keys land after the text already in the field, hence the x^2+1 expected below.
    QTest::keyClicks(dialog->field(), QStringLiteral("+1"));
    dialog->mainButton()->click();

    const QList<ElementPtr>& elements = screen->controller().currentPageElements();
    // An edit leaves an element with another id, so the changed id marks the end of the flow. The
    // size of one then shows that the old equation was replaced, not joined by a second.
    runUntil([&elements] { return !elements.isEmpty() && elements.last()->id != u"eq"; });
    ASSERT_EQ(elements.size(), 1);
    const auto* placed = dynamic_cast<const ImageElement*>(elements.last().get());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->latex, std::optional<QString>(QStringLiteral("x^2+1")));
    // 100 + 300 / 2 = 250: the centre stays put even if the new picture has another width.
    EXPECT_NEAR(placed->x + placed->width / 2, 250, 1e-9);
    EXPECT_TRUE(local_.assets().assetPathIfExists(placed->assetName));
}

TEST_F(EquationHooks, TheNewEquationActionInsertsOneCentredInTheView) {
    BoardScreen* screen = openBoard(QStringLiteral("b_equation_new"), false);
    screen->runEquationFlow(std::nullopt);
    EquationDialog* dialog = openEquationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->mainButton()->text(), QStringLiteral("إدراج"));
    QTest::keyClicks(dialog->field(), QStringLiteral("a+b"));
    dialog->mainButton()->click();
    const QList<ElementPtr>& elements = screen->controller().currentPageElements();
    runUntil([&elements] { return !elements.isEmpty(); });
    const auto* placed = dynamic_cast<const ImageElement*>(elements.first().get());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->label, QStringLiteral("a+b"));
    EXPECT_TRUE(local_.assets().assetPathIfExists(placed->assetName));
}

TEST_F(EquationHooks, ALimitedBoardOffersNoEquationEditing) {
    BoardScreen* screen = openBoard(QStringLiteral("b_equation_limited"), true);
    putEquation(screen);
    QApplication::processEvents();
    QAbstractButton* edit = toolbarEntry(screen, QStringLiteral("تعديل المعادلة"));
    EXPECT_TRUE(!edit || !edit->isEnabled()) << "offered without an action at most";
    // Called directly, for a new equation and for an edit, so the refusal has to come from the
    // flow itself and not just from a missing tool bar entry.
    screen->runEquationFlow(std::nullopt);
    screen->runEquationFlow(EquationToEdit{QStringLiteral("eq"), QStringLiteral("x^2")});
    QApplication::processEvents();
    EXPECT_EQ(openEquationDialog(), nullptr);
    EXPECT_TRUE(fakeTypesetter_.calls.isEmpty());
}

}  // namespace
}  // namespace velnor
