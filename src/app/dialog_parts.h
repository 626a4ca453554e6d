#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velnor {

// Sets the size of `widget`'s font in logical pixels, and its weight (100 to 900) when
// given.
void setFontPixels(QWidget* widget, double pixels, int weight = -1);

// A frameless area in `parent` that scrolls its column vertically; the column is
// returned through `column`, its widgets go into its content widget.
QScrollArea* scrollingColumn(QWidget* parent, QVBoxLayout*& column);

}  // namespace velnor
