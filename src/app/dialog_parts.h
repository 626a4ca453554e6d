#pragma once

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velnor {

// Sets the size of `widget`'s font in logical pixels, and its weight (100 to 900) when
// given.
void setFontPixels(QWidget* widget, double pixels, int weight = -1);

// A frameless area in `parent` that scrolls its column vertically; the column is
// returned through `column`, its widgets go into its content widget. With a width, the area
// asks its dialog for that much room, and the column always takes the area's width (less
// the scroll bar while one shows), so nothing in it reaches past what is shown.
QScrollArea* scrollingColumn(QWidget* parent, QVBoxLayout*& column, int width = 0);

}  // namespace velnor
