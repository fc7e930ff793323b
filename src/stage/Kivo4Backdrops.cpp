#include "stage/Kivo4Backdrops.h"

#include "stage/StagingEngineImages.h"

#include <QLinearGradient>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace Kivo4Backdrops
{

std::optional<Art> art(const QString& name)
{
    using Glow = Art::Glow;
    if (name == QLatin1String("dawn"))
        return Art { 135, { { 0, 0xFFA184 }, { 0.5, 0xFF5F8C }, { 1, 0x8B5CFF } },
            { Glow { 0.04, 0, 0.75, 0.9, { 255, 220, 170 }, 0.95 }, Glow { 1, 1, 0.75, 0.9, { 84, 58, 255 }, 0.85 } } };
    if (name == QLatin1String("lagoon"))
        return Art { 140, { { 0, 0x33D3C4 }, { 0.55, 0x2F76FF }, { 1, 0x4A2FD0 } },
            { Glow { 0.08, 0.04, 0.7, 0.8, { 170, 255, 232 }, 0.85 },
                Glow { 0.96, 0.98, 0.7, 0.9, { 24, 40, 170 }, 0.8 } } };
    if (name == QLatin1String("meadow"))
        return Art { 135, { { 0, 0xE6F59C }, { 0.5, 0x7FDCA6 }, { 1, 0x1C9C95 } },
            { Glow { 0.02, 0.02, 0.6, 0.7, { 255, 252, 210 }, 0.85 },
                Glow { 1, 1, 0.7, 0.8, { 14, 110, 124 }, 0.75 } } };
    if (name == QLatin1String("ember"))
        return Art { 135, { { 0, 0xFFD27A }, { 0.5, 0xFF7B47 }, { 1, 0xD9336D } },
            { Glow { 0.1, 0, 0.6, 0.7, { 255, 244, 196 }, 0.85 }, Glow { 1, 1, 0.7, 0.8, { 150, 20, 90 }, 0.7 } } };
    if (name == QLatin1String("graphite"))
        return Art { 180, { { 0, 0x3A3C45 }, { 1, 0x121317 } },
            { Glow { 0.5, -0.1, 0.8, 0.7, { 120, 124, 140 }, 0.55 } } };
    if (name == QLatin1String("paper"))
        return Art { 160, { { 0, 0xFBF9F5 }, { 1, 0xE4DDD2 } },
            { Glow { 0.2, 0.1, 0.6, 0.6, { 255, 255, 255 }, 0.8 } } };
    return std::nullopt;
}

std::optional<QImage> image(const Art& art, QSizeF canvas)
{
    const auto size = StagingEngine::pixelSize(canvas);
    if (!size)
        return std::nullopt;
    const double w = size->width();
    const double h = size->height();
    return StagingEngine::rasterized(QSizeF(*size), true, [&](QPainter& p, const QRectF& r) {
        // The CSS rule: the line runs through the centre, long enough that the corners
        // show the first and last colours.
        const double theta = (art.angle - 90) * std::numbers::pi / 180;
        const QPointF direction(std::cos(theta), std::sin(theta));
        const double half = (std::abs(direction.x()) * w + std::abs(direction.y()) * h) / 2;
        const QPointF centre(w / 2, h / 2);
        QLinearGradient gradient(centre - direction * half, centre + direction * half);
        for (const auto& stop : art.stops)
            gradient.setColorAt(std::clamp(stop.offset, 0.0, 1.0), QColor::fromRgb(stop.colour & 0xFFFFFF));
        p.fillRect(r, gradient);

        p.setPen(Qt::NoPen);
        // Last to first, so that the first glow lies on top.
        for (auto it = art.glows.rbegin(); it != art.glows.rend(); ++it) {
            p.save();
            p.translate(it->x * w, it->y * h);
            p.scale(std::max(it->rx * w, 0.001), std::max(it->ry * h, 0.001));
            QRadialGradient glow(QPointF(0, 0), 1);
            const auto [red, green, blue] = it->rgb;
            glow.setColorAt(0,
                QColor::fromRgbF(
                    float(red / 255), float(green / 255), float(blue / 255), float(std::clamp(it->alpha, 0.0, 1.0))));
            glow.setColorAt(1, QColor::fromRgbF(float(red / 255), float(green / 255), float(blue / 255), 0));
            p.setBrush(glow);
            p.drawEllipse(QRectF(-1, -1, 2, 2));
            p.restore();
        }
    });
}

} // namespace Kivo4Backdrops
