#pragma once

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <cstdint>

// The format of the live canvas: what the live render draws and every sink receives.
struct LiveFormat {
    QSizeF canvas;
    int fps = 0;
    // The four-character code of the pixel layout; 'BGRA' is the only one drawn.
    uint32_t pixelFormat = 0;
    QString colorSpace;

    static constexpr uint32_t bgra = 0x42475241; // 'BGRA'

    // 1920 x 1080 at 60 frames a second, BGRA in sRGB: the only format Go live uses.
    static const LiveFormat& standard();

    // The canvas in whole pixels.
    QSize pixelSize() const { return canvas.toSize(); }

    // Premultiplied ARGB32 is BGRA byte for byte on a little-endian machine.
    static constexpr QImage::Format imageFormat = QImage::Format_ARGB32_Premultiplied;

    friend bool operator==(const LiveFormat&, const LiveFormat&) = default;
};
