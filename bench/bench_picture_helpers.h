#pragma once

#include <QImage>

#include <cstdint>
#include <ctime>

namespace velnor::bench {

// The calling thread's CPU time in milliseconds.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A photo-like picture: gradients and noise, so the codecs have work to do.
inline QImage photoImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t seed = 1;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            line[x] = qRgb((x / 12 + noise) & 255, (y / 8 + noise) & 255, ((x + y) / 20) & 255);
        }
    }
    return image;
}

}  // namespace velnor::bench
