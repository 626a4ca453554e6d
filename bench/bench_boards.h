#pragma once

// Boards the benchmarks share, made the same way every run.
#include "base/clock.h"
#include "model/board_document.h"
#include "model/elements.h"
#include "model/page_content.h"

#include <cmath>
#include <map>
#include <memory>
#include <random>

namespace velnor::bench {

// A clock that moves only when the benchmark sets it.
class FixedClock final : public Clock {
public:
    std::int64_t nowMicros() const override { return micros; }
    std::int64_t monotonicMillis() const override { return micros / 1000; }
    std::int64_t micros = 1'700'000'000'000'000;
};

// 10,000 strokes of 100 points (about 71 MB of JSON), the board the file benchmarks read;
// 50,000 strokes make about 355 MB.
inline BoardDocument largeBoard(QString id = QStringLiteral("b1700000000000000"),
                                int strokes = 10000) {
    BoardDocument d;
    d.id = std::move(id);
    d.title = QStringLiteral("لوحة كبيرة");
    d.modifiedAt = 1'700'000'000'123'456;
    for (int s = 0; s < strokes; ++s) {
        auto stroke = std::make_shared<Stroke>();
        stroke->id = QString::number(1'700'000'000'000'000 + s);
        stroke->color = 0xFF1976D2;
        stroke->width = 3.5;
        stroke->points.reserve(100);
        for (int i = 0; i < 100; ++i) {
            const double a = s * 0.37 + i * 0.05;
            stroke->points.append(StrokePoint{s * 1.7 + std::cos(a) * 40,
                                              s * 0.9 + std::sin(a) * 40,
                                              0.3 + 0.5 * std::abs(std::sin(a * 3))});
        }
        d.strokes.append(stroke);
    }
    return d;
}

inline StrokePtr scatteredStroke(std::mt19937& rng, int index, int points, double spread) {
    std::uniform_real_distribution<double> place(0, spread);
    auto s = std::make_shared<Stroke>();
    s->id = QString::number(index);
    s->width = 3;
    s->style = index % 7 == 0 ? StrokeStyle::marker : StrokeStyle::fountain;
    s->color = index % 7 == 0 ? 0x66FFEB3B : 0xFF1A237E;
    const double x = place(rng), y = place(rng);
    for (int i = 0; i < points; ++i) {
        s->points.append(StrokePoint{x + i * 2.0, y + std::sin(i * 0.2) * 15, 0.5});
    }
    return s;
}

// A page of `strokes` 40-point strokes scattered over a square that grows with their
// number, one in seven a highlighter; made once per size.
inline PageContent& scatteredPage(int strokes) {
    static std::map<int, std::unique_ptr<PageContent>> pages;
    auto& p = pages[strokes];
    if (!p) {
        p = std::make_unique<PageContent>();
        std::mt19937 rng(42);
        const double spread = std::sqrt(double(strokes)) * 60;
        QList<StrokePtr> list;
        for (int i = 0; i < strokes; ++i) {
            list.append(scatteredStroke(rng, i, 40, spread));
        }
        strokeListAddAll(p->strokes, list);
    }
    return *p;
}

// One A4 page (794 x 1123 units) of `count` handwriting strokes of 110 points, every seventh
// a translucent marker, framed by a picture whose file is missing so the bounds are the sheet.
inline BoardPage denseA4Page(int seed, int count = 10000) {
    constexpr double width = 794, height = 1123;
    BoardPage page;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> px(10, width - 240), py(30, height - 30);
    std::uniform_real_distribution<double> jitter(-0.6, 0.6);
    for (int index = 0; index < count; ++index) {
        auto s = std::make_shared<Stroke>();
        s->id = QString::number(1'700'000'000'000'000LL + index);
        s->width = 3;
        s->style = index % 7 == 0 ? StrokeStyle::marker : StrokeStyle::fountain;
        s->color = index % 7 == 0 ? 0x66FFEB3B : 0xFF1A237E;
        const double x = px(rng), y = py(rng);
        for (int i = 0; i < 110; ++i) {
            s->points.append(StrokePoint{x + i * 2.0 + jitter(rng),
                                         y + std::sin(i * 0.2) * 15 + jitter(rng),
                                         0.5 + 0.3 * std::sin(i * 0.11)});
        }
        page.strokes.append(s);
    }
    page.elements.append(std::make_shared<ImageElement>(
        QStringLiteral("frame"), 0, 0, width, height, QStringLiteral("none.png"), QString(), 1, 1));
    return page;
}

}  // namespace velnor::bench
