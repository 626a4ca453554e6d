#pragma once

#include <QLabel>

class QTextLayout;

namespace velnor {

// A word-wrapped plain-text label whose lines stand `lineSpacing` times the font's size apart,
// as a CSS or text-style line height means, whatever fallback fonts a line needs. A rich-text
// line height scales each line's own height instead, which comes near double spacing with
// Arabic fallback fonts. It follows the label's alignment, margins, colour and direction.
class LineSpacedLabel : public QLabel {
    Q_OBJECT

public:
    explicit LineSpacedLabel(QWidget* parent = nullptr, double lineSpacing = 1.5);
    explicit LineSpacedLabel(const QString& text, QWidget* parent = nullptr,
                             double lineSpacing = 1.5);

    double lineSpacing() const { return lineSpacing_; }
    // The distance between the tops of two lines, in pixels.
    qreal linePitch() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Lays the text out in lines `width` wide, each at its place; returns their count.
    int layOut(QTextLayout& layout, qreal width) const;
    // Pixels around the text: frame, contents margins and margin().
    QMargins around() const;

    double lineSpacing_;
};

}  // namespace velnor
