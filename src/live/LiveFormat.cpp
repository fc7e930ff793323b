#include "live/LiveFormat.h"

const LiveFormat& LiveFormat::standard()
{
    static const LiveFormat format { QSizeF(1920, 1080), 60, bgra, QStringLiteral("sRGB") };
    return format;
}
