#pragma once

#include "editor/element_edits.h"
#include "model/elements.h"

#include <QCoroTask>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

class QWidget;

namespace velnor {

// A named colour of the element dialogs; the name is the UI text (translated when shown).
struct NamedColour {
    const char16_t* name;
    Argb colour;
};

// The fill colours of shapes and the colours of sticky notes, in the order shown.
inline constexpr std::array<NamedColour, 12> noteColours{{
    {u"أصفر", 0xFFFFF176},
    {u"برتقالي", 0xFFFFCC80},
    {u"وردي", 0xFFF8BBD0},
    {u"أحمر فاتح", 0xFFEF9A9A},
    {u"بنفسجي", 0xFFCE93D8},
    {u"لافندر", 0xFFD1C4E9},
    {u"أزرق", 0xFF90CAF9},
    {u"سماوي", 0xFFB3E5FC},
    {u"فيروزي", 0xFF80CBC4},
    {u"أخضر", 0xFFC5E1A5},
    {u"ليموني", 0xFFE6EE9C},
    {u"رمادي", 0xFFE0E0E0},
}};

// The outline colours of shapes.
inline constexpr std::array<NamedColour, 8> outlineColours{{
    {u"كحلي", 0xFF14213D},
    {u"أسود", 0xFF212121},
    {u"أحمر", 0xFFD32F2F},
    {u"برتقالي", 0xFFF57C00},
    {u"أخضر", 0xFF388E3C},
    {u"أزرق", 0xFF1976D2},
    {u"بنفسجي", 0xFF7B1FA2},
    {u"رمادي", 0xFF757575},
}};

struct NamedWidth {
    const char16_t* name;
    double width;
};

// The outline widths of shapes.
inline constexpr std::array<NamedWidth, 3> outlineWidths{{
    {u"رفيع", 1.5},
    {u"متوسط", 3},
    {u"سميك", 6},
}};

// The note colour of a new sticky note.
inline constexpr Argb kDefaultNoteColour = 0xFFFFF176;
// The text colour of the colour names on sticky-note chips, and on light shape chips.
inline constexpr Argb kChipDarkText = 0xFF212121;

// Whether a shape chip writes its colour's name in white: when white reads better than
// 0xFF212121 on it, that is when its relative luminance is below 0.21.
bool chipTextIsWhite(Argb swatch);

// A new table's size, as the table dialog answers it.
struct TableSize {
    int rows = 3;
    int columns = 3;
};

// What the shape dialog starts from.
ShapeEditResult shapeEditValues(const ShapeElement& shape);

// The element dialogs, each modal over the window of `context`. Each answers its value, or
// nothing on "Cancel", on the back key or, for the table and cell dialogs only, on a tap
// outside. The texts come back exactly as typed, blank ones included: the caller decides
// what they mean. UI thread.
QCoro::Task<std::optional<ShapeEditResult>> openShapeEditDialog(QWidget* context,
                                                                ShapeEditResult initial);
QCoro::Task<std::optional<TableSize>> openTableInsertDialog(QWidget* context);
QCoro::Task<std::optional<QString>> openCellTextDialog(QWidget* context, QString text);
QCoro::Task<std::optional<QString>> openTextBoxDialog(QWidget* context, QString text, bool isNew);
QCoro::Task<std::optional<StickyNoteResult>> openStickyNoteDialog(QWidget* context, QString text,
                                                                  Argb noteColor, bool isNew);

}  // namespace velnor

Q_DECLARE_METATYPE(velnor::TableSize)
