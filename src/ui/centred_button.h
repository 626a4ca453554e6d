#pragma once

#include <QPushButton>
#include <QToolButton>

namespace velnor {

// Buttons that draw their icon and label as one group in the middle of the button, the icon
// first in reading order (on the right in right-to-left layouts), however wide the button is.
// The frame, the hover and pressed backgrounds and the text colours still come from the style
// and the widget's style sheet. A group wider than the button falls back to the style's own
// placement.
class CentredToolButton : public QToolButton {
    Q_OBJECT

public:
    explicit CentredToolButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CentredPushButton : public QPushButton {
    Q_OBJECT

public:
    explicit CentredPushButton(const QString& text = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace velnor
