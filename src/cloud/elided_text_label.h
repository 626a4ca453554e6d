#pragma once

#include <QLabel>
#include <QString>

namespace velnor {

// The text wrapped to the width and cut to `lines` lines, the last one ending in an ellipsis
// when the text goes on.
QString elideToLines(const QString& text, const QFont& font, int width, int lines);

// A plain-text label that wraps its text and shows at most a number of lines, cutting the
// last with an ellipsis; markup in the text is shown as written. The line height is a factor
// of the font's.
class ElidedTextLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedTextLabel(int maxLines, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    void setLineHeight(double factor);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refit(int width);
    int lineSpacing() const;

    int maxLines_;
    QString full_;
    double lineHeight_ = 1.0;
};

}  // namespace velnor
