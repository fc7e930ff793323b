#include "stage/Kivo4Overlays.h"

#include "stage/ImageFilters.h"
#include "stage/StageMath.h"
#include "stage/StageText.h"
#include "stage/StagingEngineImages.h"

#include <QRadialGradient>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace
{

// In units of the caller's unit.
constexpr double kFont = 17;
constexpr double kPitch = kFont * 1.6;
constexpr double kPad = 22;
constexpr double kPillExtra = 8;
constexpr double kTextInset = 4;
constexpr double kCorner = 8;
constexpr double kWrapShare = 0.84;
constexpr double kShadowDrop = 8;
constexpr double kShadowSigma = 12;
constexpr double kRim = 3;

QColor withAlpha(const QColor& c, double alpha)
{
    QColor out = c;
    out.setAlphaF(float(alpha));
    return out;
}

} // namespace

namespace Kivo4Overlays
{

void disc(QPainter& painter, QPointF centre, double radius, const QColor& color)
{
    if (!std::isfinite(radius) || !(radius > 0) || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        return;
    const double outer = radius + 0.5;
    QRadialGradient gradient(centre, outer);
    gradient.setColorAt(std::max(0.0, radius - 0.5) / outer, color);
    gradient.setColorAt(1, withAlpha(color, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(centre, outer, outer);
}

QImage bubbleDecoration(const QRectF& rect, double unit, QSizeF canvas)
{
    const double d = rect.width();
    const auto empty = [&] { return StagingEngine::rasterized(canvas, false, [](QPainter&, const QRectF&) {}); };
    if (!stage::finitePositive(d) || !stage::finitePositive(unit))
        return empty();
    const QPointF centre = rect.center();
    QImage shadow = StagingEngine::rasterized(canvas, false, [&](QPainter& p, const QRectF&) {
        disc(p, centre - QPointF(0, kShadowDrop * unit), d / 2, QColor::fromRgbF(0, 0, 0, 0.35f));
    });
    stage::gaussianBlur(shadow, kShadowSigma * unit, stage::BlurEdge::transparent);
    QImage out = StagingEngine::rasterized(canvas, false,
        [&](QPainter& p, const QRectF&) { disc(p, centre, d / 2 + kRim * unit, QColor::fromRgbF(1, 1, 1, 0.94f)); });
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p.drawImage(0, 0, shadow);
    return out;
}

QImage blendedLikeCSS(const QImage& top, const QImage& bottom)
{
    QImage out = bottom.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.drawImage(0, 0, top);
    return out;
}

QFont captionFont(double unit)
{
    return stage::systemFont(std::max(1.0, kFont * unit), QFont::DemiBold);
}

QStringList captionLines(const QString& text, double frameWidth, double unit)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList words = text.split(space, Qt::SkipEmptyParts);
    const double maxW = std::max(1.0, kWrapShare * frameWidth - kPad * unit);
    const QFontMetricsF m = stage::textMetrics(captionFont(unit));
    QStringList lines;
    QString current;
    for (const auto& word : words) {
        if (current.isEmpty()) {
            current = word;
            continue;
        }
        const QString tried = current + QLatin1Char(' ') + word;
        if (m.horizontalAdvance(tried) <= maxW) {
            current = tried;
        } else {
            lines.append(current);
            current = word;
        }
    }
    if (!current.isEmpty())
        lines.append(current);
    return lines;
}

std::optional<CaptionLayout> captionLayout(const QString& text, QSizeF canvas, double unit)
{
    const double w = canvas.width();
    if (!stage::finitePositive(unit) || !(w > 0) || !(canvas.height() > 0))
        return std::nullopt;
    CaptionLayout layout;
    layout.lines = captionLines(text, w, unit);
    if (layout.lines.isEmpty())
        return std::nullopt;
    const QFontMetricsF m = stage::textMetrics(captionFont(unit));
    const double th = m.ascent() + m.descent();
    const double n = double(layout.lines.size());
    const double pitch = kPitch * unit;
    const double h = th + kPillExtra * unit;
    for (qsizetype i = 0; i < layout.lines.size(); ++i) {
        const double wi = m.horizontalAdvance(layout.lines[i]) + kPad * unit;
        const double y = n * pitch + kPad * unit - double(i) * pitch - (pitch - th) / 2 + kTextInset * unit - h;
        layout.pills.emplace_back((w - wi) / 2, y, wi, h);
    }
    layout.inset = kPad * unit;
    return layout;
}

void caption(const QString& text, QImage& image, QSizeF canvas, double unit)
{
    struct Pill {
        QImage picture;
        QPointF at; // top left on the image
    };
    static thread_local QHash<QString, std::vector<Pill>> cache;
    const QString key = text + QChar(0) + stage::keyNumber(unit) + QChar(0) + stage::keyNumber(canvas.width())
        + QChar(0) + stage::keyNumber(canvas.height());
    auto it = cache.find(key);
    if (it == cache.end()) {
        std::vector<Pill> pills;
        if (const auto layout = captionLayout(text, canvas, unit)) {
            const QFont font = captionFont(unit);
            const QFontMetricsF m = stage::textMetrics(font);
            for (qsizetype i = 0; i < layout->lines.size(); ++i) {
                const QRectF& r = layout->pills[size_t(i)];
                const QSizeF size(std::max(1.0, std::ceil(r.width())), std::max(1.0, std::ceil(r.height())));
                const QString& line = layout->lines[i];
                QImage picture = StagingEngine::rasterized(size, true, [&](QPainter& p, const QRectF& all) {
                    const double radius = std::min({ kCorner * unit, all.width() / 2, all.height() / 2 });
                    p.setPen(Qt::NoPen);
                    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.7f));
                    p.drawRoundedRect(all, radius, radius);
                    p.setFont(font);
                    p.setPen(Qt::white);
                    p.drawText(
                        QPointF((all.width() - m.horizontalAdvance(line)) / 2, kTextInset * unit + m.ascent()), line);
                });
                const double x = std::round(r.x());
                const double y = std::round(r.y());
                pills.push_back({ picture, QPointF(x, canvas.height() - y - picture.height()) });
            }
        }
        if (cache.size() > 16)
            cache.clear();
        it = cache.insert(key, pills);
    }
    if (it->empty() || image.isNull())
        return;
    QPainter p(&image);
    for (const auto& pill : *it)
        p.drawImage(pill.at, pill.picture);
}

QRectF bubbleRect(QSizeF frame, KivoLook::Corner corner, bool vertical)
{
    const double w = frame.width();
    const double h = frame.height();
    const double shortSide = std::min(w, h);
    const double d = (vertical ? 0.30 : 0.26) * shortSide;
    const double m = 0.05 * shortSide;
    switch (corner) {
    case KivoLook::Corner::bottomLeft:
        return { m, h - d - m, d, d };
    case KivoLook::Corner::bottomRight:
        return { w - d - m, h - d - m, d, d };
    case KivoLook::Corner::topLeft:
        return { m, m, d, d };
    case KivoLook::Corner::topRight:
        return { w - d - m, m, d, d };
    }
    return { m, h - d - m, d, d };
}

} // namespace Kivo4Overlays
