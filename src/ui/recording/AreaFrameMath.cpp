#include "ui/recording/AreaFrameMath.h"

#include <algorithm>
#include <cmath>

namespace Surfaces::AreaFrameMath
{

namespace
{

// Halves away from zero, as std::round does; written out so the rule is plain.
double roundHalfAway(double value) { return std::round(value); }

} // namespace

QString rawValue(Handle handle)
{
    switch (handle) {
    case Handle::nw:
        return QStringLiteral("nw");
    case Handle::ne:
        return QStringLiteral("ne");
    case Handle::sw:
        return QStringLiteral("sw");
    case Handle::se:
        return QStringLiteral("se");
    }
    return {};
}

bool movesWest(Handle handle) { return handle == Handle::nw || handle == Handle::sw; }

bool movesNorth(Handle handle) { return handle == Handle::nw || handle == Handle::ne; }

QRectF clamp(QRectF rect, QSizeF screen)
{
    const double W = screen.width();
    const double H = screen.height();
    // The screen's limit comes after the minimum, so a tiny screen wins over it.
    double w = std::min(W, std::max(rect.width(), kMinWidth));
    double h = std::min(H - kTopMargin, std::max(rect.height(), kMinHeight));
    double x = std::max(rect.x(), 0.0);
    double y = std::max(rect.y(), kTopMargin);
    x = std::min(x, W - w);
    y = std::min(y, H - h);
    return QRectF(x, y, w, h);
}

QRectF drag(const QRectF& start, std::optional<Handle> handle, QSizeF offset, QSizeF screen)
{
    double x = start.x();
    double y = start.y();
    double w = start.width();
    double h = start.height();
    const double dx = offset.width();
    const double dy = offset.height();
    if (!handle) {
        x += dx;
        y += dy;
    } else {
        if (movesWest(*handle)) {
            x += dx;
            w -= dx;
        } else {
            w += dx;
        }
        if (movesNorth(*handle)) {
            y += dy;
            h -= dy;
        } else {
            h += dy;
        }
    }
    // QRectF would normalise a negative size away; clamp works on the raw numbers.
    QRectF raw;
    raw.setRect(x, y, w, h);
    return clamp(raw, screen);
}

QString label(const QRectF& rect, double scale)
{
    const qint64 w = qint64(roundHalfAway(rect.width() * scale));
    const qint64 h = qint64(roundHalfAway(rect.height() * scale));
    return QString::number(w) + QStringLiteral(" \u00D7 ") + QString::number(h);
}

QRectF startRect(std::optional<QRectF> start, std::optional<QRectF> remembered, QSizeF screen)
{
    QRectF rect;
    if (start) {
        rect = *start;
    } else if (remembered) {
        rect = *remembered;
    } else {
        const double W = screen.width();
        const double H = screen.height();
        const double w = roundHalfAway(W * 720 / 1320);
        const double h = roundHalfAway(H * 450 / 825);
        rect = QRectF(roundHalfAway((W - w) / 2), roundHalfAway(H * 150 / 825), w, h);
    }
    return clamp(rect, screen);
}

std::optional<Handle> grabbed(QPointF p, QSizeF grip)
{
    const double inset = kGripBand;
    const double left = inset;
    const double right = grip.width() - inset;
    const double top = inset;
    const double bottom = grip.height() - inset;
    const struct {
        Handle handle;
        QPointF corner;
    } corners[] = {
        { Handle::nw, { left, top } },
        { Handle::ne, { right, top } },
        { Handle::sw, { left, bottom } },
        { Handle::se, { right, bottom } },
    };
    for (const auto& c : corners)
        if (std::abs(p.x() - c.corner.x()) < kHandleReach && std::abs(p.y() - c.corner.y()) < kHandleReach)
            return c.handle;
    return std::nullopt;
}

QRectF toGlobal(const QRectF& rect, const QRect& screen)
{
    return rect.translated(screen.topLeft());
}

QRectF toRootPixels(const QRectF& rect, double scale)
{
    const double s = scale > 0 ? scale : 1;
    return QRectF(rect.x() * s, rect.y() * s, rect.width() * s, rect.height() * s);
}

} // namespace Surfaces::AreaFrameMath
