#pragma once

#include "model/enums.h"
#include "model/stroke.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <span>

namespace velnor {

// The pen styles of one category, in declaration order.
QList<StrokeStyle> stylesOfCategory(StrokeCategory category);

// The ink tool that draws the styles of `category`.
BoardTool inkToolOfCategory(StrokeCategory category);
// The tools simple mode keeps: pan, pen and eraser.
bool simpleModeTool(BoardTool tool);

// The colours the inkwell offers when nothing was used yet, in arc order.
std::span<const Argb> inkwellDefaultColours();
inline constexpr int inkwellSwatchCount = 8;

// The colour arc: the recent colours (newest first), then each default colour not among
// them, cut to the first eight.
QList<Argb> inkwellSwatches(const QList<Argb>& recentColors);

// The families the font drop-down offers; "Default" is the built-in font, the others are
// the web fonts the loader knows.
const QStringList& fontFamilies();

// Where the top-left point of an `size`-unit arc item lies, item `index` of `count`, on the
// circle of `radius` around `centre`: spread from 4 to 86 degrees (a single item at 45),
// going `dx` (±1) across and `dy` (±1) down.
QPointF fanItemPosition(QPointF centre, double dx, double dy, double radius, int index, int count,
                        double size);

}  // namespace velnor
