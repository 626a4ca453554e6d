#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

namespace velnor {

// The application's logo picture. When the picture cannot be loaded, an outlined drawing
// pen is drawn in its place, in the theme's primary colour.
class AppLogo : public QWidget {
    Q_OBJECT

public:
    static constexpr char16_t defaultResource[] = u":/velnor/assets/logo.png";

    explicit AppLogo(int side = 84, const QString& resource = QString::fromUtf16(defaultResource),
                     QWidget* parent = nullptr);

    bool hasPicture() const { return !picture_.isNull(); }
    QSize sizeHint() const override { return {side_, side_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int side_;
    QPixmap picture_;
};

}  // namespace velnor
