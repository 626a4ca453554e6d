#pragma once

#include "model/enums.h"
#include "model/stroke.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velnor {

enum class ElementKind { image, text, sticky, shape, connector, table };

// The colours an element gets when none is chosen. Painters tell them from a chosen colour, so
// on dark paper a default dark colour can turn light while a chosen one stays.
inline constexpr Argb kDefaultTextColor = 0xFF000000;
inline constexpr Argb kDefaultLineColor = 0xFF14213D;  // shape outlines and connectors
inline constexpr Argb kDefaultTableBorderColor = 0xFF37474F;
inline constexpr Argb kDefaultTableTextColor = 0xFF212121;

// The non-ink content of a page. Elements change in place (moving, resizing, editing), so
// whatever keeps one beyond the moment (undo, history, clipboard) keeps a copy.
// A StickyNote is also a TextElement: code that handles text boxes handles sticky notes
// too, unless it tests for the sticky note first.
class BoardElement {
public:
    virtual ~BoardElement() = default;
    virtual ElementKind kind() const = 0;

    QString id;
    double x = 0;  // top-left corner of the unrotated box
    double y = 0;
    double width = 0;
    double height = 0;
    bool locked = false;
    double rotation = 0;  // degrees about the centre

protected:
    BoardElement() = default;
    BoardElement(QString id_, double x_, double y_, double width_, double height_, bool locked_,
                 double rotation_)
        : id(std::move(id_)),
          x(x_),
          y(y_),
          width(width_),
          height(height_),
          locked(locked_),
          rotation(rotation_) {}
    BoardElement(const BoardElement&) = default;
    BoardElement& operator=(const BoardElement&) = default;
};

using ElementPtr = std::shared_ptr<BoardElement>;

// A picture; also a rendered PDF page or a rendered equation.
class ImageElement final : public BoardElement {
public:
    ImageElement(QString id, double x, double y, double width, double height, QString assetName,
                 QString label, int pixelWidth, int pixelHeight, bool locked = false,
                 double rotation = 0, std::optional<QString> pdfAsset = std::nullopt,
                 std::optional<int> pdfPage = std::nullopt,
                 std::optional<QString> latex = std::nullopt);
    ElementKind kind() const override { return ElementKind::image; }

    QString assetName;
    QString label;
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::optional<QString> pdfAsset;
    std::optional<int> pdfPage;
    std::optional<QString> latex;  // the source of a rendered equation
};

// A typed text box. Width and height follow its laid-out text.
class TextElement : public BoardElement {
public:
    TextElement() = default;
    ElementKind kind() const override { return ElementKind::text; }

    QString text;
    QString fontFamily = QStringLiteral("Default");  // "Default" is the built-in font
    double fontSize = 32;
    Argb color = kDefaultTextColor;
};

class StickyNote final : public TextElement {
public:
    StickyNote();
    ElementKind kind() const override { return ElementKind::sticky; }

    Argb noteColor = 0xFFFFF176;
};

class ShapeElement final : public BoardElement {
public:
    ShapeElement();
    ElementKind kind() const override { return ElementKind::shape; }

    ShapeKind shape = ShapeKind::rect;  // "kind" in files
    std::optional<Argb> fill;
    Argb stroke = kDefaultLineColor;
    double strokeWidth = 3;
    QString text;  // drawn inside the shape
};

struct ConnectorEnd {
    double x = 0;
    double y = 0;
    std::optional<QString> target = {};  // the element this end is bound to
    ConnectorAnchor anchor = ConnectorAnchor::autoAnchor;

    bool operator==(const ConnectorEnd&) const = default;
};

// A line or arrow between two ends. Its box always follows the ends; rotation is always 0.
class ConnectorElement final : public BoardElement {
public:
    ConnectorElement(QString id, ConnectorEnd start, ConnectorEnd end,
                     ConnectorStyle style = ConnectorStyle::straight, bool arrow = true,
                     Argb color = kDefaultLineColor, double strokeWidth = 3.0, bool locked = false);
    ElementKind kind() const override { return ElementKind::connector; }

    ConnectorEnd start;
    ConnectorEnd end;
    ConnectorStyle style = ConnectorStyle::straight;
    bool arrow = true;
    Argb color = kDefaultLineColor;
    double strokeWidth = 3;
};

// Box from the ends: the smaller coordinates, and each side at least 1.
void updateConnectorBox(ConnectorElement& connector);

// Width is always the sum of the column widths, height the sum of the row heights.
class TableElement final : public BoardElement {
public:
    TableElement(QList<QStringList> cells, QList<double> colWidths, QList<double> rowHeights,
                 QString id, double x, double y, double fontSize = 18, bool locked = false,
                 double rotation = 0, bool header = true, Argb textColor = kDefaultTableTextColor,
                 Argb borderColor = kDefaultTableBorderColor, double borderWidth = 1.5,
                 std::optional<Argb> fill = Argb(0xFFFFFFFF));
    ElementKind kind() const override { return ElementKind::table; }

    QList<double> colWidths;
    QList<double> rowHeights;
    QList<QStringList> cells;  // rowHeights.size() rows of colWidths.size() texts
    bool header = true;
    Argb borderColor = kDefaultTableBorderColor;
    double borderWidth = 1.5;
    std::optional<Argb> fill;
    double fontSize = 18;
    Argb textColor = kDefaultTableTextColor;
};

void refreshTableSize(TableElement& table);

// A text box or a sticky note: an element whose content is text.
inline bool isTextual(const BoardElement& element) {
    return element.kind() == ElementKind::text || element.kind() == ElementKind::sticky;
}

// The element as the given kind, or null; elementAs<TextElement> also gives sticky notes.
template <typename T>
T* elementAs(BoardElement* element) {
    return dynamic_cast<T*>(element);
}
template <typename T>
const T* elementAs(const BoardElement* element) {
    return dynamic_cast<const T*>(element);
}

}  // namespace velnor
