/*
 * Builds the elements and keeps the boxes of connectors and tables in step with their contents.
 * Those two constructors hand the base class an empty size, then have it computed once their
 * members are filled. Code that later changes a connector's ends or a table's column or row sizes
 * has to call the matching update function itself.
 */
#include "model/elements.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velnor {

ImageElement::ImageElement(QString id_, double x_, double y_, double width_, double height_,
                           QString assetName_, QString label_, int pixelWidth_, int pixelHeight_,
                           bool locked_, double rotation_, std::optional<QString> pdfAsset_,
                           std::optional<int> pdfPage_, std::optional<QString> latex_)
    : BoardElement(std::move(id_), x_, y_, width_, height_, locked_, rotation_),
      assetName(std::move(assetName_)),
      label(std::move(label_)),
      pixelWidth(pixelWidth_),
      pixelHeight(pixelHeight_),
      pdfAsset(std::move(pdfAsset_)),
      pdfPage(pdfPage_),
      latex(std::move(latex_)) {}

// These members are inherited, so they are set in the body, after the text box defaults. The
// height stays 0 here.
StickyNote::StickyNote() {
    width = 220;
    fontSize = 24;
    color = 0xFF222222;
}

ShapeElement::ShapeElement() {
    width = 160;
    height = 110;
}

ConnectorElement::ConnectorElement(QString id_, ConnectorEnd start_, ConnectorEnd end_,
                                   ConnectorStyle style_, bool arrow_, Argb color_,
                                   double strokeWidth_, bool locked_)
    : BoardElement(std::move(id_), 0, 0, 0, 0, locked_, 0),
      start(std::move(start_)),
      end(std::move(end_)),
      style(style_),
      arrow(arrow_),
      color(color_),
      strokeWidth(strokeWidth_) {
    // Must run after `start` and `end` are initialised, since it reads both.
    updateConnectorBox(*this);
}

// Ends at (10, 5) and (10, 45) give x 10, y 5, width 1 and height 40; the minimum of 1 keeps a
// straight vertical or horizontal line from having an empty box.
void updateConnectorBox(ConnectorElement& c) {
    c.x = std::min(c.start.x, c.end.x);
    c.y = std::min(c.start.y, c.end.y);
    c.width = std::max(std::abs(c.start.x - c.end.x), 1.0);
    c.height = std::max(std::abs(c.start.y - c.end.y), 1.0);
    c.rotation = 0;
}

// The cell counts are not compared with the two size lists, so the caller must pass lists that
// agree.
TableElement::TableElement(QList<QStringList> cells_, QList<double> colWidths_,
                           QList<double> rowHeights_, QString id_, double x_, double y_,
                           double fontSize_, bool locked_, double rotation_, bool header_,
                           Argb textColor_, Argb borderColor_, double borderWidth_,
                           std::optional<Argb> fill_)
    : BoardElement(std::move(id_), x_, y_, 0, 0, locked_, rotation_),
      colWidths(std::move(colWidths_)),
      rowHeights(std::move(rowHeights_)),
      cells(std::move(cells_)),
      header(header_),
      borderColor(borderColor_),
      borderWidth(borderWidth_),
      fill(fill_),
      fontSize(fontSize_),
      textColor(textColor_) {
    refreshTableSize(*this);
}

void refreshTableSize(TableElement& t) {
    // The start value 0.0 makes the sum a double; an integer 0 would cut off fractions at each
    // step. Empty lists give 0.
    t.width = std::accumulate(t.colWidths.begin(), t.colWidths.end(), 0.0);
    t.height = std::accumulate(t.rowHeights.begin(), t.rowHeights.end(), 0.0);
}

}  // namespace velnor
