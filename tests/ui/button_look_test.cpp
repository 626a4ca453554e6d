#include "ui/app_theme.h"
#include "ui/language_scope.h"
#include "ui/text_input_dialog.h"

#include "base/translation.h"
#include "support/program_look.h"
#include "support/test_pictures.h"

#include <QApplication>
#include <QGridLayout>
#include <QHash>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace velnor {
namespace {

using test::contrast;

// What a person sees of a drawn stadium-shaped button: the page colour in a corner, the
// colour that covers most of its middle, the strongest colour of its label against that,
// and the strongest colour at the start of its middle row, its outline if it has one.
struct DrawnButton {
    QColor background;
    QColor fill;
    QColor label;
    QColor edge;
};

DrawnButton measure(const QImage& image) {
    DrawnButton seen;
    seen.background = image.pixelColor(1, 1);
    const int cap = image.height() / 2;
    const QRect middle(cap, 3, image.width() - 2 * cap, image.height() - 6);
    QHash<QRgb, int> counts;
    for (int y = middle.top(); y <= middle.bottom(); ++y) {
        for (int x = middle.left(); x <= middle.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb mostCommon = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(mostCommon)) {
            mostCommon = it.key();
        }
    }
    seen.fill = QColor::fromRgba(mostCommon);
    seen.label = seen.fill;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QColor c = QColor::fromRgba(it.key());
        if (contrast(c, seen.fill) > contrast(seen.label, seen.fill)) {
            seen.label = c;
        }
    }
    seen.edge = seen.background;
    for (int x = 0; x < 3; ++x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        if (contrast(c, seen.background) > contrast(seen.edge, seen.background)) {
            seen.edge = c;
        }
    }
    return seen;
}

// The buttons as the program shows them, with its style, palette and font; the tests
// after these get back what they had.
class ButtonLookTest : public ::testing::Test {
protected:
    ~ButtonLookTest() override { uiLanguage().setValue(QStringLiteral("ar")); }

private:
    const test::ProgramLook look_;
};

TEST_F(ButtonLookTest, EveryButtonStyleLooksFainterWhileDisabledInBothDirections) {
    const ThemeColors& theme = appTheme();
    enum class Kind { filled, outlined, text };
    struct Row {
        const char* name;
        Kind kind;
        std::function<QPushButton*(QWidget*)> make;
    };
    const Row rows[] = {
        {"filled in primary, without state overlays", Kind::filled,
         [&theme](QWidget* p) { return dialogFilledButton(theme.primary, std::nullopt, p); }},
        {"filled with overlays, whose :focus and :hover rules come first", Kind::filled,
         [&theme](QWidget* p) { return dialogFilledButton(theme.primary, theme.onPrimary, p); }},
        {"filled in a colour of its own (a warning red)", Kind::filled,
         [&theme](QWidget* p) { return dialogFilledButton(theme.error, std::nullopt, p); }},
        {"outlined", Kind::outlined, [](QWidget* p) { return dialogOutlinedButton(p); }},
        {"text", Kind::text, [](QWidget* p) { return dialogTextButton(p); }},
    };
    for (const char* language : {"ar", "en"}) {
        SCOPED_TRACE(language);
        uiLanguage().setValue(QString::fromLatin1(language));
        QWidget host;
        host.setLayoutDirection(uiTextDirection());
        auto* grid = new QGridLayout(&host);
        struct Pair {
            const Row* row;
            QPushButton* enabled;
            QPushButton* disabled;
        };
        std::vector<Pair> pairs;
        int line = 0;
        for (const Row& row : rows) {
            Pair pair{&row, row.make(&host), row.make(&host)};
            for (QPushButton* button : {pair.enabled, pair.disabled}) {
                button->setText(translate(u"موافق ومتابعة"));
                button->setMinimumWidth(220);
            }
            pair.disabled->setEnabled(false);
            grid->addWidget(pair.enabled, line, 0);
            grid->addWidget(pair.disabled, line, 1);
            pairs.push_back(pair);
            ++line;
        }
        host.show();
        test::keepPicture(host, QStringLiteral("button-states-%1").arg(language));

        // Measured in the host's picture, with the page around each button.
        auto seen = [&host](QPushButton* button) {
            return measure(test::drawnImage(host).copy(button->geometry()));
        };
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(pair.row->name);
            const DrawnButton on = seen(pair.enabled);
            const DrawnButton off = seen(pair.disabled);
            // The label stands out from what is behind it clearly less.
            const double onLabel = contrast(on.label, on.fill);
            const double offLabel = contrast(off.label, off.fill);
            EXPECT_GT(onLabel, 4.0);
            EXPECT_LT(offLabel, 3.0);
            EXPECT_LT(offLabel, onLabel / 1.5);
            if (pair.row->kind == Kind::filled) {
                // A vivid fill becomes a pale grey close to the page.
                EXPECT_GT(on.fill.hsvSaturationF(), 0.5) << on.fill.name().toStdString();
                EXPECT_LT(off.fill.hsvSaturationF(), 0.1) << off.fill.name().toStdString();
                EXPECT_GT(contrast(on.fill, on.background), 3.0);
                EXPECT_LT(contrast(off.fill, off.background), 1.4);
            } else {
                // Nothing filled; the label turns from the dark primary to a light grey.
                EXPECT_LT(contrast(off.fill, off.background), 1.1);
                EXPECT_GT(test::relativeLuminance(off.label), test::relativeLuminance(on.label));
                EXPECT_LT(off.label.hsvSaturationF(), 0.1) << off.label.name().toStdString();
            }
            if (pair.row->kind == Kind::outlined) {
                EXPECT_GT(contrast(on.edge, on.background), 2.5) << on.edge.name().toStdString();
                EXPECT_LT(contrast(off.edge, off.background), 1.5) << off.edge.name().toStdString();
            }
            // Enabled again, it looks as it did: the disabled look is a state, not a change.
            pair.disabled->setEnabled(true);
            const DrawnButton again = seen(pair.disabled);
            EXPECT_EQ(again.fill, on.fill);
            EXPECT_EQ(again.label, on.label);
        }
    }
}

}  // namespace
}  // namespace velnor
