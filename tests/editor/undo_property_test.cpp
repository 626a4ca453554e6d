// Random sequences of what a user does to a page: strokes, shapes, moves, connectors and their
// styles, deletes, copies and pastes, time passing, history previews and restores, undo and
// redo. After every step, undoing everything and redoing it gives back the same page, and the
// tile cache shows what painting the page directly shows, having seen each undo and redo.
//
// CI runs one seed for two dozen steps. A longer run by hand:
//   VELNOR_UNDO_SEEDS=200 VELNOR_UNDO_STEPS=80 ctest -R '^editor$'
// and one seed of it again with VELNOR_UNDO_FIRST_SEED=n VELNOR_UNDO_SEEDS=1.
#include "editor/board_controller.h"

#include "editor/shapes.h"
#include "model/board_document.h"
#include "model/board_json.h"
#include "render/board_painter.h"
#include "render/board_tiles.h"
#include "support/editor_fixture.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace velnor {
namespace {

constexpr QSize kView(400, 300);

int fromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    const int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

int maxDifference(const QImage& a, const QImage& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max(
                {worst, std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                 std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
        }
    }
    return worst;
}

// One run of random steps on a board of its own, so a seed replays alike alone or among others.
class PropertyRun : test::EditorOnManualTime {
public:
    // The view differs between seeds: a pixel ratio of 1 or 2, a zoom, a pan off the pixel grid.
    explicit PropertyRun(unsigned seed) : random_(seed) {
        controller_.setViewport(QSizeF(kView));
        dpr_ = pick(1, 2);
        controller_.setDevicePixelRatio(dpr_);
        const double zooms[] = {0.8, 1, 1.25};
        controller_.setView(QPointF(pick(-400, 400) / 7.0, pick(-400, 400) / 7.0),
                            zooms[pick(0, 2)]);
    }

    // The live page as the board file writes it, a line an item.
    QStringList pageText() const {
        QStringList lines;
        for (const StrokePtr& s : controller_.liveStrokesOf(controller_.currentPage())) {
            BoardDocument document;
            document.strokes = {s};
            lines << QString::fromUtf8(boardToJson(document));
        }
        for (const ElementPtr& e : controller_.liveElementsOf(controller_.currentPage())) {
            lines << QString::fromUtf8(elementToJson(*e));
        }
        return lines;
    }

    QImage tiledFrame() {
        QImage image(kView * dpr_, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr_);
        image.fill(Qt::transparent);
        QPainter p(&image);
        tiles_.paint(p, QSizeF(kView), controller_.currentEditorPage().id,
                     controller_.currentPageContent(), controller_.paint(), BoardImageCache{});
        return image;
    }

    // Painted a little larger and cropped, as the tiles' frame is.
    QImage directFrame() const {
        const QSize larger = kView + QSize(8, 8);
        QImage image(larger * dpr_, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr_);
        image.fill(Qt::transparent);
        QPainter p(&image);
        paintBoardLayer(p, QSizeF(larger), controller_.currentPageContent(), controller_.paint(),
                        BoardImageCache{}, clock_.nowMicros() / 1000);
        p.end();
        return image.copy(QRect(QPoint(0, 0), kView * dpr_));
    }

    // Empty when the settled tiles show the page as painting it directly does.
    std::string tilesFault(const char* when) {
        tiledFrame();
        tiles_.waitForTiles();
        // A stroke drawn onto a finished tile may round a level apart from the same stroke
        // painted among the others; an old picture differs by far more.
        const int difference = maxDifference(tiledFrame(), directFrame());
        return difference <= 2 ? std::string()
                               : "tiles differ by " + std::to_string(difference) +
                                     " from direct painting " + when;
    }

    // Empty when undoing every step and redoing as many gives back the page.
    std::string undoRedoFault() {
        const QStringList before = pageText();
        if (std::string fault = tilesFault("before undoing"); !fault.empty()) {
            return fault;
        }
        int undone = 0;
        while (controller_.canUndo() && undone < 1000) {
            controller_.undo();
            tiledFrame();
            ++undone;
        }
        if (std::string fault = tilesFault("after undoing all"); !fault.empty()) {
            return fault;
        }
        // Steps undone before this check stay on the redo stack, under those undone here.
        int redone = 0;
        while (controller_.canRedo() && redone < undone) {
            controller_.redo();
            tiledFrame();
            ++redone;
        }
        if (redone != undone) {
            return "undid " + std::to_string(undone) + " steps, redid " + std::to_string(redone);
        }
        if (const QStringList after = pageText(); after != before) {
            std::string lost, gained;
            for (const QString& line : before) {
                lost += after.contains(line) ? "" : "\n  - " + line.toStdString();
            }
            for (const QString& line : after) {
                gained += before.contains(line) ? "" : "\n  + " + line.toStdString();
            }
            return "undo all, redo all changed the page:" + lost + gained;
        }
        return tilesFault("after redoing all");
    }

    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random_); }
    // A board point in the view.
    QPointF somewhere() {
        return controller_.screenToBoard(
            QPointF(pick(30, kView.width() - 30), pick(30, kView.height() - 30)));
    }

    // A pen or mouse drag between two board points.
    void drag(QPointF from, QPointF to) {
        const BoardPaintState& view = controller_.paint();
        const auto screen = [&view](QPointF p) { return p * view.zoom + view.panOffset; };
        controller_.handlePointerDown(screen(from), 0.5);
        for (int i = 1; i <= 4; ++i) {
            clock_.advanceMicros(8000);
            controller_.handlePointerMove(screen(from + (to - from) * i / 4), 0.5);
        }
        controller_.handlePointerUp();
    }

    QStringList elementIds(bool connectors) const {
        QStringList found;
        for (const ElementPtr& e : controller_.currentPageElements()) {
            if ((e->kind() == ElementKind::connector) == connectors) {
                found << e->id;
            }
        }
        return found;
    }
    QStringList strokeIds() const {
        QStringList found;
        for (const StrokePtr& s : controller_.currentPageStrokes().items()) {
            found << s->id;
        }
        return found;
    }
    QString anyOf(const QStringList& list) {
        return list.isEmpty() ? QString() : list[pick(0, int(list.size()) - 1)];
    }
    const BoardElement* element(const QString& id) const {
        for (const ElementPtr& e : controller_.currentPageElements()) {
            if (e->id == id) {
                return e.get();
            }
        }
        return nullptr;
    }

    // Selects a shape or a stroke as the lasso would; false when there is none or the page
    // takes no selection now (a preview is shown).
    bool selectSomething(bool stroke) {
        const QString id = stroke ? anyOf(strokeIds()) : anyOf(elementIds(false));
        if (id.isEmpty() || controller_.previewing()) {
            return false;
        }
        controller_.setTool(BoardTool::lasso);
        controller_.setSelection(stroke ? QSet<QString>{id} : QSet<QString>{},
                                 stroke ? QSet<QString>{} : QSet<QString>{id});
        return true;
    }

    // One random step; returns what it did.
    std::string step() {
        std::ostringstream did;
        switch (pick(0, 13)) {
            case 0:
            case 1: {
                const QPointF at = somewhere();
                addShapeAt(controller_, ShapeKind(pick(0, 2)), at);
                did << "shape at " << at.x() << "," << at.y();
                break;
            }
            case 2: {
                controller_.setTool(BoardTool::pen);
                const QPointF from = somewhere();
                const QPointF to = somewhere();
                drag(from, to);
                did << "stroke " << from.x() << "," << from.y() << " to " << to.x() << ","
                    << to.y();
                break;
            }
            case 3:
            case 4: {
                const bool stroke = pick(0, 2) == 0;
                if (!selectSomething(stroke)) {
                    did << "nothing to move";
                    break;
                }
                const std::optional<QRectF> box = controller_.selectionBounds();
                const QPointF by(pick(-120, 120), pick(-90, 90));
                if (box) {
                    drag(box->center(), box->center() + by);
                }
                did << "move " << (stroke ? "stroke" : "shape") << " by " << by.x() << ","
                    << by.y();
                break;
            }
            case 5: {
                const QStringList shapes = elementIds(false);
                if (shapes.size() < 2) {
                    did << "nothing to connect";
                    break;
                }
                const BoardElement* a = element(anyOf(shapes));
                const BoardElement* b = element(anyOf(shapes));
                const QPointF from(a->x + a->width / 2, a->y + a->height / 2);
                const QPointF to(b->x + b->width / 2, b->y + b->height / 2);
                controller_.startConnectorMode();
                drag(from, to);
                controller_.cancelConnectorMode();
                did << "connect " << a->id.toStdString() << " to " << b->id.toStdString();
                break;
            }
            case 6: {
                const QString id = anyOf(elementIds(true));
                if (id.isEmpty() || controller_.previewing()) {
                    did << "no connector to restyle";
                    break;
                }
                controller_.setConnectorStyle(id, ConnectorStyle(pick(0, 2)), pick(0, 1) == 1);
                did << "restyle " << id.toStdString();
                break;
            }
            case 7: {
                if (!selectSomething(pick(0, 2) == 0)) {
                    did << "nothing to delete";
                    break;
                }
                controller_.deleteSelection();
                did << "delete";
                break;
            }
            case 8: {
                if (selectSomething(pick(0, 1) == 0)) {
                    controller_.copySelection();
                    did << "copy, ";
                }
                controller_.pasteClipboard();
                did << "paste";
                break;
            }
            case 9: {
                const int count = int(controller_.currentHistory().size());
                if (count < 2) {
                    did << "no history to show";
                    break;
                }
                const int index = pick(0, count - 2);
                controller_.previewHistory(index);
                did << "preview " << index << " of " << count;
                break;
            }
            case 10:
                controller_.restoreHistory();
                did << "restore";
                break;
            case 11:
            case 12: {
                const int times = pick(1, 3);
                const bool back = pick(0, 2) > 0;
                for (int i = 0; i < times; ++i) {
                    back ? controller_.undo() : controller_.redo();
                }
                did << (back ? "undo x" : "redo x") << times;
                break;
            }
            default: {
                const int seconds = pick(1, 20);
                clock_.advanceMicros(std::int64_t(seconds) * 1'000'000);
                did << "wait " << seconds << " s";
                break;
            }
        }
        clock_.advanceMicros(50'000);
        return did.str();
    }

private:
    std::mt19937 random_;
    int dpr_ = 1;
    BoardTileCache tiles_{1};
};

TEST(UndoProperty, UndoingAllAndRedoingAllGivesBackThePageAndTheTilesFollow) {
    // A seed whose steps move shapes under a connector and then undo them.
    const int first = fromEnvironment("VELNOR_UNDO_FIRST_SEED", 43);
    const int seeds = fromEnvironment("VELNOR_UNDO_SEEDS", 1);
    const int steps = fromEnvironment("VELNOR_UNDO_STEPS", 24);
    int failed = 0;
    for (int seed = first; seed < first + seeds; ++seed) {
        PropertyRun board{unsigned(seed)};
        std::vector<std::string> log;
        for (int i = 0; i < steps; ++i) {
            log.push_back(board.step());
            const std::string fault = board.undoRedoFault();
            if (!fault.empty()) {
                std::string trail;
                for (const std::string& line : log) {
                    trail += "\n  " + line;
                }
                ADD_FAILURE() << "seed " << seed << ", step " << i + 1 << ": " << fault
                              << "\nsteps:" << trail;
                ++failed;
                break;
            }
        }
    }
    std::cout << "undo property: " << seeds - failed << " of " << seeds << " seeds held for "
              << steps << " steps\n";
}

}  // namespace
}  // namespace velnor
