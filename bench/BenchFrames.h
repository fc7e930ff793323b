#pragma once

// Pictures shared by the benchmarks.

#include <QColor>
#include <QImage>
#include <QPainter>

#include <vector>

namespace bench
{

// Frames that change from one to the next, as a screen with a moving window does: the
// window of `window` size moves by (8, 3) pixels a frame and holds `lines` rows of
// `words` small dark blocks that stand in for text (no fonts without an application).
inline std::vector<QImage> movingWindowFrames(QSize size, int count, QSize window, int lines, int words)
{
    std::vector<QImage> out;
    for (int i = 0; i < count; ++i) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(40, 44, 52));
        QPainter p(&image);
        p.fillRect(200 + i * 8, 150 + i * 3, window.width(), window.height(), QColor(230, 230, 230));
        for (int line = 0; line < lines; ++line)
            for (int word = 0; word < words; ++word)
                p.fillRect(220 + i * 8 + word * 19, 180 + i * 3 + line * 22, 6 + (word * 7 + line * 3 + i) % 11, 12,
                    QColor(20, 20, 20));
        out.push_back(image);
    }
    return out;
}

} // namespace bench
