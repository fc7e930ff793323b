#include "stage/StagingEngineText.h"

#include "stage/ImageFilters.h"
#include "stage/StageMath.h"
#include "stage/StageText.h"
#include "stage/StagingEngineImages.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace
{

// Keycap badges, in units of u.
constexpr double kBadgeHeight = 46;
constexpr double kBadgeGap = 10;
constexpr double kBadgeFont = 0.46; // of the badge height
constexpr double kBadgePadding = 0.42; // of the badge height, each side
constexpr double kBadgeCorner = 0.24; // of the badge height
constexpr double kRowBottom = 64;
constexpr double kRowShare = 0.92; // of the canvas width
constexpr double kFullFor = 1; // seconds after the key
constexpr double kFadeFor = 0.3;
constexpr double kGoneAt = 0.01;
constexpr double kSmallestFit = 0.05;
constexpr double kSmallestRowFit = 0.6;

// The caption box, in units of u.
constexpr double kCaptionShare = 0.82; // of the canvas width
constexpr double kCaptionSmallest = 11;
constexpr double kCaptionBottom = 118;
constexpr double kCaptionTop = 64;

double unitOf(std::optional<double> scale, QSizeF canvas)
{
    if (scale && stage::finitePositive(*scale))
        return *scale;
    return canvas.width() / 1280;
}

double insetOf(double bottomInset)
{
    return std::isfinite(bottomInset) && bottomInset >= 0 ? bottomInset : 0;
}

QFont keycapFont(double height)
{
    return stage::systemFont(kBadgeFont * height, QFont::DemiBold);
}

struct Entry {
    QString caption;
    double alpha = 1;
};

double rowWidth(const std::vector<Entry>& entries, double u, double s)
{
    double total = 0;
    for (const auto& e : entries)
        total += StagingEngine::keycapWidth(e.caption, kBadgeHeight * u * s);
    return total + kBadgeGap * u * s * double(entries.size() - 1);
}

double fitScale(const std::vector<Entry>& entries, double u, double limit)
{
    const double total = rowWidth(entries, u, 1);
    if (!std::isfinite(total) || total < 0)
        return 1;
    const double usable = limit - double(entries.size());
    if (usable <= 0 || total <= usable)
        return 1;
    double s = usable / total;
    for (int pass = 0; pass < 3; ++pass) {
        const double w = rowWidth(entries, u, s);
        if (!std::isfinite(w) || w <= usable)
            break;
        s *= usable / w;
    }
    return std::isfinite(s) ? std::max(kSmallestFit, s) : kSmallestFit;
}

QImage badge(const QString& caption, double h, double u, double g)
{
    static thread_local stage::PictureCache cache;
    const QString key = caption + QChar(0) + stage::keyNumber(h) + QChar(0) + stage::keyNumber(u * g);
    return cache.get(key, [&] {
        const double w = StagingEngine::keycapWidth(caption, h);
        return StagingEngine::rasterized(QSizeF(w, h), true, [&](QPainter& p, const QRectF& r) {
            const double radius = kBadgeCorner * h;
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.2f), std::max(1.0, u * g)));
            p.setBrush(QColor::fromRgbF(0.09f, 0.09f, 0.09f, 0.86f));
            p.drawRoundedRect(r.adjusted(1, 1, -1, -1), radius, radius);
            const QFont font = keycapFont(h);
            const QFontMetricsF m = stage::textMetrics(font);
            const double tw = m.horizontalAdvance(caption);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QPointF((w - tw) / 2, (h - m.height()) / 2 + m.ascent()), caption);
        });
    });
}

} // namespace

namespace StagingEngine
{

double keycapWidth(const QString& caption, double height)
{
    static thread_local QHash<QString, double> widths;
    const QString key = caption + QChar(0) + stage::keyNumber(height);
    if (const auto it = widths.constFind(key); it != widths.constEnd())
        return *it;
    const double text = stage::textMetrics(keycapFont(height)).horizontalAdvance(caption);
    const double width = std::max(height, text + 2 * kBadgePadding * height);
    if (widths.size() > 256)
        widths.clear();
    widths.insert(key, width);
    return width;
}

void compositeKeycaps(const std::vector<KeyEvent>& events, QImage& frame, QSizeF canvas, double time,
    std::optional<double> scale, double bottomInset)
{
    const double u = unitOf(scale, canvas);
    if (!stage::finitePositive(u) || frame.isNull())
        return;
    std::vector<Entry> list;
    for (const auto& event : events) {
        const double age = time - double(event.t) / 1000;
        double alpha = 1;
        if (age >= kFullFor) {
            alpha = 1 - (age - kFullFor) / kFadeFor;
            if (!(alpha > kGoneAt))
                continue;
        }
        list.push_back({ event.caption, alpha });
    }
    if (list.empty())
        return;

    const double limit = kRowShare * canvas.width();
    double g = 1;
    if (!(rowWidth(list, u, 1) <= limit - double(list.size()))) {
        std::erase_if(list, [&](const Entry& e) {
            const std::vector<Entry> alone { e };
            const double s = fitScale(alone, u, limit);
            return !(keycapWidth(e.caption, kBadgeHeight * u * s) <= limit - 1);
        });
        while (!list.empty()) {
            g = fitScale(list, u, limit);
            const double f = rowWidth(list, u, g);
            const bool fits = f <= limit - double(list.size());
            if (fits && (g >= kSmallestRowFit || list.size() == 1))
                break;
            if (!fits && list.size() == 1) {
                list.clear();
                break;
            }
            list.erase(list.begin());
        }
        if (list.empty())
            return;
    }

    const double h = kBadgeHeight * u * g;
    std::vector<QImage> badges;
    badges.reserve(list.size());
    double width = kBadgeGap * u * g * double(list.size() - 1);
    for (const auto& e : list) {
        badges.push_back(badge(e.caption, h, u, g));
        width += badges.back().width();
    }
    double x = (canvas.width() - width) / 2;
    const double y = kRowBottom * u + insetOf(bottomInset);
    QPainter p(&frame);
    for (size_t i = 0; i < list.size(); ++i) {
        const QImage& b = badges[i];
        p.setOpacity(std::min(list[i].alpha, 1.0));
        p.drawImage(QPointF(x, canvas.height() - y - b.height()), b);
        x += b.width() + kBadgeGap * u * g;
    }
}

void compositeCaption(const QString& caption, QImage& frame, QSizeF canvas, StageSpec::CaptionLook look,
    StageSpec::CaptionSize size, StageSpec::CaptionPlace place, std::optional<double> scale, double bottomInset)
{
    using Look = StageSpec::CaptionLook;
    const double u = unitOf(scale, canvas);
    if (!stage::finitePositive(u) || frame.isNull())
        return;
    const double f = size == StageSpec::CaptionSize::small ? 0.8 : size == StageSpec::CaptionSize::large ? 1.35 : 1.0;
    const double base = look == Look::bold ? 38 : look == Look::minimal ? 24 : 30;
    const QFont::Weight weight = look == Look::bold ? QFont::ExtraBold
        : look == Look::minimal                     ? QFont::Medium
                                                    : QFont::DemiBold;

    static thread_local stage::PictureCache cache(16);
    const QString key = caption + QChar(0) + stage::keyNumber(u) + QChar(0) + stage::keyNumber(canvas.width())
        + QChar(0) + QString::number(int(look)) + QString::number(int(size));
    const QImage& box = cache.get(key, [&] {
        QFont font = stage::systemFont(base * f * u, weight);
        QFontMetricsF m = stage::textMetrics(font);
        double tw = m.horizontalAdvance(caption);
        const double limit = kCaptionShare * canvas.width();
        const double room = 44 * f * u;
        if (tw > limit - room) {
            font = stage::systemFont(std::max(kCaptionSmallest * u, (limit - room) * base * f * u / tw), weight);
            m = stage::textMetrics(font);
            tw = m.horizontalAdvance(caption);
        }
        const double th = m.height();
        const bool bold = look == Look::bold;
        const QSizeF boxSize = bold ? QSizeF(std::min(tw + 12 * f * u, limit), th + 12 * f * u)
                                    : QSizeF(std::min(tw + 44 * f * u, limit), th + 20 * f * u);
        const QPointF textAt((boxSize.width() - tw) / 2, (boxSize.height() - th) / 2 + m.ascent());
        QImage shadow;
        if (bold) {
            // The shadow is the text in black, blurred and dropped below it.
            shadow = rasterized(boxSize, true, [&](QPainter& p, const QRectF&) {
                p.setFont(font);
                p.setPen(QColor::fromRgbF(0, 0, 0, 0.85f));
                p.drawText(textAt + QPointF(0, 3 * f * u), caption);
            });
            stage::gaussianBlur(shadow, f * u, stage::BlurEdge::transparent);
        }
        return rasterized(boxSize, true, [&](QPainter& p, const QRectF& r) {
            if (bold) {
                p.drawImage(0, 0, shadow);
            } else {
                const double radius = 0.28 * r.height();
                p.setPen(Qt::NoPen);
                p.setBrush(QColor::fromRgbF(0.05f, 0.05f, 0.05f, look == Look::pill ? 0.66f : 0.5f));
                p.drawRoundedRect(r, radius, radius);
            }
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(textAt, caption);
        });
    });
    const double x = (canvas.width() - box.width()) / 2;
    const double y = place == StageSpec::CaptionPlace::top ? canvas.height() - box.height() - kCaptionTop * u
                                                           : kCaptionBottom * u + insetOf(bottomInset);
    QPainter p(&frame);
    p.drawImage(QPointF(x, canvas.height() - y - box.height()), box);
}

} // namespace StagingEngine
