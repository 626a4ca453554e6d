// What the selection tool bar offers for a selection: entries, their labels, and whether
// each has an action.
#include "editor/selection_toolbar_entries.h"

#include "base/translation.h"
#include "editor/board_controller.h"
#include "editor/board_tables.h"
#include "render/paint_order.h"

#include <cmath>

namespace velnor {

namespace {

using Action = std::function<void()>;

// The one selected element, locked or not, when no stroke is selected.
ElementPtr singleSelectedElement(const BoardController& c) {
    const std::optional<QString> id = c.singleSelectedElementId();
    if (!id) {
        return nullptr;
    }
    for (const ElementPtr& element : c.currentPageElements()) {
        if (element->id == *id) {
            return element;
        }
    }
    return nullptr;
}

const ImageElement* equationPicture(const ElementPtr& element) {
    const auto* image = elementAs<ImageElement>(element.get());
    return image && image->latex ? image : nullptr;
}

// The action when `enabled`, else none.
Action when(bool enabled, Action action) {
    return enabled ? std::move(action) : Action();
}

}  // namespace

bool selectionToolbarVisible(const BoardController& c) {
    return showsLassoBar(c.paint()) && c.selectionScreenBounds().has_value() &&
           !c.selectionGestureActive();
}

bool selectionToolbarLargeGap(const BoardController& c) {
    const ElementPtr single = c.singleSelectedUnlockedElement();
    return single && (single->kind() == ElementKind::image || single->kind() == ElementKind::shape);
}

QList<SelectionToolbarEntry> selectionToolbarEntries(BoardController& c,
                                                     const SelectionToolbarCallbacks& callbacks) {
    namespace icons = toolbar_icons;
    QList<SelectionToolbarEntry> entries;
    const auto add = [&entries](int number, char16_t icon, QStringView label, Action action) {
        entries.append({number, icon, translate(label), std::move(action), {}, {}});
    };
    BoardController* controller = &c;
    const bool editable = !c.readOnly();
    const ElementPtr single = editable ? c.singleSelectedUnlockedElement() : nullptr;
    const ElementKind kind = single ? single->kind() : ElementKind::image;
    const bool turned = single && std::fmod(single->rotation, 360.0) != 0;
    const auto rotateBy = [controller](double degrees) {
        return [controller, degrees] { controller->rotateSelectedElementBy(degrees); };
    };
    const Action resetRotation = [controller] { controller->resetSelectedElementRotation(); };

    if (single && kind == ElementKind::image && !equationPicture(single)) {
        add(1, icons::crop, u"قص", callbacks.crop);
        add(2, icons::rotateRight, u"تدوير ٩٠°", rotateBy(90));
        add(3, icons::screenRotation, u"تدوير ١٨٠°", rotateBy(180));
        add(4, icons::restartAlt, u"إعادة الاتجاه", when(turned, resetRotation));
    }
    if (single && (isTextual(*single) || kind == ElementKind::table)) {
        add(5, icons::rotateRight, u"تدوير ٩٠°", rotateBy(90));
        add(6, icons::restartAlt, u"إعادة الاتجاه", when(turned, resetRotation));
    }
    if (const auto* table = elementAs<TableElement>(single.get())) {
        add(7, icons::tableRows, u"إضافة صف",
            [controller] { controller->tables().insertTableRow(); });
        add(8, icons::viewColumn, u"إضافة عمود",
            [controller] { controller->tables().insertTableColumn(); });
        add(9, icons::removeCircle, u"حذف صف",
            [controller] { controller->tables().deleteTableRow(); });
        add(10, icons::removeCircle, u"حذف عمود",
            [controller] { controller->tables().deleteTableColumn(); });
        add(11, icons::title, table->header ? u"رأس الجدول: تشغيل" : u"رأس الجدول: إيقاف",
            [controller] { controller->tables().toggleTableHeader(); });
    }
    if (const auto* connector = elementAs<ConnectorElement>(single.get())) {
        const QString id = connector->id;
        const auto style = [controller, id](ConnectorStyle s) {
            return [controller, id, s] { controller->setConnectorStyle(id, s); };
        };
        const auto arrow = [controller, id](bool on) {
            return [controller, id, on] { controller->setConnectorStyle(id, std::nullopt, on); };
        };
        SelectionToolbarEntry row{12, 0, QString(), {}, {}, {}};
        row.chips = {
            {translate(u"نمط:"), false, {}},
            {translate(u"مستقيم"), connector->style == ConnectorStyle::straight,
             style(ConnectorStyle::straight)},
            {translate(u"زاوية"), connector->style == ConnectorStyle::elbow,
             style(ConnectorStyle::elbow)},
            {translate(u"منحني"), connector->style == ConnectorStyle::curved,
             style(ConnectorStyle::curved)},
            {translate(u"سهم:"), false, {}},
            {translate(u"بسهم"), connector->arrow, arrow(true)},
            {translate(u"بدون"), !connector->arrow, arrow(false)},
        };
        entries.append(std::move(row));
    }
    if (editable && !c.paint().selectedElementIds.isEmpty() && c.hasUnlockedSelection()) {
        SelectionToolbarEntry arrange{13, icons::layers, translate(u"ترتيب"), {}, {}, {}};
        const QList<ElementPtr>& now = c.currentPageElements();
        // The painter draws by kind, so passing a neighbour of another kind shows nothing.
        const auto choice = [&](QStringView label, const QList<ElementPtr>& order,
                                QStringView already, Action action) {
            if (paintedOrder(order) != paintedOrder(now)) {
                return ArrangeChoice{translate(label), std::move(action), {}};
            }
            const bool moves = order != now;
            return ArrangeChoice{
                translate(label),
                {},
                translate(moves ? QStringView(u"كل نوع يُرسم في طبقته: الصور ثم الموصلات ثم "
                                              u"الأشكال ثم الحبر ثم النصوص والملاحظات ثم "
                                              u"الجداول، فلا يتخطى العنصر نوعًا آخر")
                                : already)};
        };
        arrange.menu = {
            choice(u"إلى الأمام", c.orderWithSelectionAtEdge(true), u"المحدد في المقدمة بالفعل",
                   [controller] { controller->moveSelectionToEdge(true); }),
            choice(u"للأمام درجة", c.orderWithSelectionOneStep(true), u"المحدد في المقدمة بالفعل",
                   [controller] { controller->moveSelectionOneStep(true); }),
            choice(u"للخلف درجة", c.orderWithSelectionOneStep(false), u"المحدد في الخلف بالفعل",
                   [controller] { controller->moveSelectionOneStep(false); }),
            choice(u"إلى الخلف", c.orderWithSelectionAtEdge(false), u"المحدد في الخلف بالفعل",
                   [controller] { controller->moveSelectionToEdge(false); }),
        };
        entries.append(std::move(arrange));
    }
    add(14, icons::copyAll, u"تكرار", [controller] { controller->duplicateSelection(); });
    add(15, icons::contentCopy, u"نسخ", [controller] { controller->copySelection(); });
    if (editable) {
        add(16, icons::contentPaste, u"لصق",
            when(c.clipboardHasContent(), [controller] { controller->pasteClipboard(); }));
    }
    if (c.overlapCountAtSelection() > 1) {
        add(17, icons::layers, u"العنصر التالي", [controller] { controller->selectNextElement(); });
    }
    if (editable && equationPicture(singleSelectedElement(c))) {
        Action edit;
        if (callbacks.editEquation) {
            // The element is looked up at the tap, so a stale bar never edits a removed one.
            edit = [controller, editEquation = callbacks.editEquation] {
                const ElementPtr element = singleSelectedElement(*controller);
                if (equationPicture(element)) {
                    editEquation(static_cast<ImageElement*>(element.get()));
                }
            };
        }
        add(18, icons::functions, u"تعديل المعادلة", std::move(edit));
    }
    const bool allLocked = c.isSelectionAllLocked();
    add(19, allLocked ? icons::lockOpen : icons::lock, allLocked ? u"فك القفل" : u"قفل",
        [controller, allLocked] { controller->setSelectionLocked(!allLocked); });
    add(20, icons::deleteIcon, u"حذف",
        when(c.hasUnlockedSelection(), [controller] { controller->deleteSelection(); }));
    add(21, icons::close, u"إلغاء التحديد",
        [controller] { controller->clearSelectionAndNotify(); });
    return entries;
}

}  // namespace velnor
