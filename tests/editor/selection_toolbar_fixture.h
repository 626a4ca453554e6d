#pragma once

// A page for the selection tool bar: pictures, a shape, a text box, tables, a connector and
// strokes, apart from each other but for one stacked pair; the lasso is the tool.
#include "base/translation.h"
#include "editor/selection_toolbar_entries.h"

#include "editor/test_elements.h"
#include "support/editor_fixture.h"
#include "support/elements.h"

#include <gtest/gtest.h>

#include <QList>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>

namespace velnor::test {

inline std::shared_ptr<TextElement> midPageTextBox(const char* id) {
    auto t = std::make_shared<TextElement>();
    t->id = QString::fromLatin1(id);
    t->x = 100;
    t->y = 400;
    t->width = 100;
    t->height = 40;
    return t;
}

inline StrokePtr strokeBelow(const char* id, bool locked = false) {
    auto s = test::stroke(id);
    s->points = {StrokePoint{20, 600, 0.5}, StrokePoint{80, 640, 0.5}};
    s->locked = locked;
    return s;
}

// The page above in a controller, with entry callbacks that count crops and name the edited
// equation.
class SelectionToolbarTest : public ::testing::Test, protected test::EditorOnManualTime {
protected:
    SelectionToolbarTest() {
        controller_.setViewport(QSizeF(1000, 800));
        controller_.setTool(BoardTool::lasso);
        std::vector<std::unique_ptr<EditorPage>> pages;
        // Apart from each other, so that only the stacked pair overlaps.
        const QList<ElementPtr> elements{
            pictureAt("pic", QRectF(400, 300, 200, 100)),
            pictureAt("turned", QRectF(700, 50, 200, 100), 90),
            pictureAt("full", QRectF(700, 230, 200, 100), 360),
            pictureAt("pdf", QRectF(700, 350, 200, 100), 0, false, std::nullopt,
                      QStringLiteral("d.pdf")),
            pictureAt("eq", QRectF(100, 180, 200, 100), 0, false, QStringLiteral("x^2")),
            pictureAt("leq", QRectF(350, 450, 100, 60), 0, true, QStringLiteral("x")),
            pictureAt("lp", QRectF(350, 550, 100, 60), 0, true),
            pictureAt("st1", QRectF(800, 600, 100, 80)),
            pictureAt("st2", QRectF(800, 600, 100, 80)),
            shapeAt("sh", QRectF(100, 100, 80, 60)),
            midPageTextBox("tx"),
            twoCellTable("th", 600, 500, true),
            twoCellTable("tn", 600, 500, false),
            std::make_shared<ConnectorElement>(QStringLiteral("cn"), ConnectorEnd{0, 700},
                                               ConnectorEnd{200, 700}),
        };
        pages.push_back(
            controller_.newEditorPage({strokeBelow("s"), strokeBelow("ls", true)}, elements));
        controller_.replacePages(std::move(pages), 0);
    }
    void TearDown() override { uiLanguage().setValue(QStringLiteral("ar")); }

    void select(QSet<QString> strokes, QSet<QString> elements) {
        controller_.setSelection(std::move(strokes), std::move(elements));
    }
    QList<SelectionToolbarEntry> entries() {
        return selectionToolbarEntries(controller_, callbacks_);
    }

    SelectionToolbarCallbacks callbacks_{[this] { ++crops_; },
                                         [this](ImageElement* e) { edited_ = e->id; }};
    int crops_ = 0;
    QString edited_;
};

}  // namespace velnor::test
