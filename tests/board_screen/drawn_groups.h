#pragma once

// Checks of how a button's content and a wrapped label's lines are drawn.
#include "support/test_pictures.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace velnor::test {

// `widget` as drawn over white, as it would be over a white sheet or card.
inline QImage drawnOnWhite(QWidget& widget) {
    const QImage drawn = drawnImage(widget);
    QImage image(drawn.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter(&image).drawImage(0, 0, drawn);
    return image;
}

// The runs of columns of `area` in `image` that hold pixels darker than `grey`.
inline QList<std::pair<int, int>> darkColumnRuns(const QImage& image, const QRect& area,
                                                 int grey = 110) {
    QList<std::pair<int, int>> runs;
    for (int x = area.left(); x <= area.right(); ++x) {
        bool dark = false;
        for (int y = area.top(); y <= area.bottom() && !dark; ++y) {
            dark = qGray(image.pixel(x, y)) < grey;
        }
        if (!dark) {
            continue;
        }
        if (!runs.isEmpty() && runs.last().second == x - 1) {
            runs.last().second = x;
        } else {
            runs.append({x, x});
        }
    }
    return runs;
}

// `button`'s icon and label, drawn, form one group in its middle: no gap of 16 pixels or more
// between any two pieces of ink (the gaps between words are smaller), centred within 4.
inline void expectOneCentredGroup(QWidget& button) {
    const QImage image = drawnOnWhite(button);
    const QRect inside = image.rect().adjusted(4, 4, -4, -4);  // clear of the frame
    const QList<std::pair<int, int>> runs = darkColumnRuns(image, inside);
    ASSERT_GE(runs.size(), 2) << "an icon and a label";
    for (int i = 1; i < runs.size(); ++i) {
        EXPECT_LT(runs[i].first - runs[i - 1].second - 1, 16)
            << "a gap at x " << runs[i - 1].second;
    }
    const double centre = (runs.first().first + runs.last().second + 1) / 2.0;
    EXPECT_NEAR(centre, image.width() / 2.0, 4);
}

// The distance in rows, from `shortest` to `longest`, at which the ink of `image` (drawn over
// white) repeats best: the line pitch of a text of several lines; 0 when it does not repeat
// there (a single line).
inline int repeatingRowDistance(const QImage& image, int shortest, int longest) {
    QList<double> ink(image.height(), 0.0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ink[y] += std::max(0, 230 - qGray(image.pixel(x, y)));
        }
    }
    auto overlap = [&](int lag) {
        double sum = 0;
        for (int y = 0; y + lag < int(ink.size()); ++y) {
            sum += ink[y] * ink[y + lag];
        }
        return sum;
    };
    int best = 0;
    double bestOverlap = 0.15 * overlap(0);
    for (int lag = shortest; lag <= longest && lag < int(ink.size()); ++lag) {
        if (const double o = overlap(lag); o > bestOverlap) {
            best = lag;
            bestOverlap = o;
        }
    }
    return best;
}

// The drawn lines of `label` stand `factor` times its font's size apart. False when the text
// fits one line, so there is no distance to see.
inline bool expectLinePitch(QLabel& label, double factor) {
    const QFont& font = label.font();
    const double pixels =
        font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * label.logicalDpiY() / 72.0;
    // Looked for well past a line's own ink and up to beyond double spacing.
    const int pitch = repeatingRowDistance(drawnOnWhite(label), int(0.6 * factor * pixels),
                                           int(2 * factor * pixels));
    if (pitch == 0) {
        return false;
    }
    EXPECT_NEAR(pitch, factor * pixels, 2) << "a " << pixels << "-pixel font";
    return true;
}

}  // namespace velnor::test
