#include "stage/Kivo4Keycaps.h"

#include "stage/ImageFilters.h"
#include "stage/StageMath.h"
#include "stage/StageText.h"
#include "stage/StagingEngineImages.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

constexpr double kShowFor = 1.5;
constexpr double kResponse = 0.46;
constexpr double kDamping = 0.56;
// In units of u.
constexpr double kFont = 20;
constexpr double kCapHeight = 42;
constexpr double kCapPadding = 22;
constexpr double kGap = 6;
constexpr double kMargin = 24;
constexpr double kCorner = 10;
constexpr double kShadowDrop = 6;
constexpr double kShadowBlur = 18;
// Shadow blur radii are twice the Gaussian's sigma.
constexpr double kSigmaPerRadius = 0.5;

QImage overlay(const QStringList& labels, double u)
{
    static thread_local stage::PictureCache cache(16);
    const QString key = labels.join(QChar(0)) + QChar(1) + stage::keyNumber(u);
    return cache.get(key, [&] {
        const QFont font = stage::systemFont(kFont * u, QFont::Medium);
        const QFontMetricsF m = stage::textMetrics(font);
        std::vector<double> widths;
        double row = kGap * u * double(labels.size() - 1);
        for (const auto& label : labels) {
            widths.push_back(std::max(kCapHeight * u, m.horizontalAdvance(label) + kCapPadding * u));
            row += widths.back();
        }
        const QSizeF size(2 * kMargin * u + row, (2 * kMargin + kCapHeight) * u);
        const double thin = std::max(u, 1.0);
        auto capPath = [&](const QRectF& cap, double grow = 0) {
            QPainterPath path;
            path.addRoundedRect(cap.adjusted(-grow, -grow, grow, grow), kCorner * u, kCorner * u);
            return path;
        };
        // The caps' shadow, all caps at once, blurred.
        QImage shadow = StagingEngine::rasterized(size, true, [&](QPainter& p, const QRectF&) {
            double x = kMargin * u;
            for (const double w : widths) {
                p.fillPath(capPath(QRectF(x, (kMargin + kShadowDrop) * u, w, kCapHeight * u)),
                    QColor::fromRgbF(0, 0, 0, 0.3f));
                x += w + kGap * u;
            }
        });
        stage::gaussianBlur(shadow, kSigmaPerRadius * kShadowBlur * u, stage::BlurEdge::transparent);
        return StagingEngine::rasterized(size, true, [&](QPainter& p, const QRectF&) {
            p.drawImage(QPointF(0, 0), shadow);
            p.setFont(font);
            double x = kMargin * u;
            for (qsizetype i = 0; i < labels.size(); ++i) {
                const QRectF cap(x, kMargin * u, widths[size_t(i)], kCapHeight * u);
                const QPainterPath path = capPath(cap);
                p.fillPath(path, QColor(24, 24, 28, int(std::lround(0.86 * 255))));
                p.save();
                p.setClipPath(path);
                p.fillRect(
                    QRectF(cap.left(), cap.bottom() - 2 * u, cap.width(), 2 * u), QColor::fromRgbF(0, 0, 0, 0.4f));
                p.fillRect(QRectF(cap.left(), cap.top(), cap.width(), 0.5 * thin), QColor::fromRgbF(1, 1, 1, 0.18f));
                p.restore();
                p.strokePath(capPath(cap, 0.25 * thin), QPen(QColor::fromRgbF(1, 1, 1, 0.18f), 0.5 * thin));
                const QString& label = labels[i];
                const double tw = m.horizontalAdvance(label);
                p.setPen(Qt::white);
                p.drawText(QPointF(cap.center().x() - tw / 2, cap.center().y() - m.height() / 2 + m.ascent()), label);
                x += cap.width() + kGap * u;
            }
        });
    });
}

} // namespace

namespace Kivo4Keycaps
{

std::optional<std::pair<KeyEvent, double>> showing(const std::vector<KeyEvent>& events, double t)
{
    const KeyEvent* best = nullptr;
    for (const auto& event : events) {
        const double age = t - double(event.t) / 1000;
        if (age >= 0 && age < kShowFor && (!best || event.t > best->t))
            best = &event;
    }
    if (!best)
        return std::nullopt;
    return std::pair { *best, t - double(best->t) / 1000 };
}

QStringList keys(const QString& caption)
{
    QString text = caption;
    text.replace(QChar(0x23CE), QChar(0x21A9));
    QStringList labels;
    qsizetype i = 0;
    while (i < text.size() && modifiers.contains(text.mid(i, 1))) {
        labels.append(text.mid(i, 1));
        ++i;
    }
    if (i < text.size())
        labels.append(text.mid(i));
    return labels;
}

double spring(double t, double response, double damping)
{
    if (!stage::finitePositive(t))
        return 0;
    const double omega = 2 * std::numbers::pi / (response >= 0.001 ? response : 0.001);
    const double zeta = damping <= 0 ? 0.0 : std::min(damping, 0.999);
    if (t > 6 * response)
        return 1;
    const double root = std::sqrt(1 - zeta * zeta);
    const double wd = omega * root;
    return 1 - std::exp(-zeta * omega * t) * (zeta / root * std::sin(wd * t) + std::cos(wd * t));
}

void composite(const std::vector<KeyEvent>& events, QImage& image, QSizeF canvas, double t, double unitBoost)
{
    const double w = canvas.width();
    const double h = canvas.height();
    if (!(w > 0) || !(h > 0) || image.isNull())
        return;
    const auto shown = showing(events, t);
    if (!shown)
        return;
    const QStringList labels = keys(shown->first.caption);
    if (labels.isEmpty())
        return;
    const double age = shown->second;
    const double s = spring(age, kResponse, kDamping);
    const double opacity = std::min(1.0, 1.5 * s) * std::min(1.0, 4 * (kShowFor - age));
    const double u = std::min(w, h) / 825 * unitBoost;
    if (!(opacity > 0.005) || !stage::finitePositive(u))
        return;
    const QImage picture = overlay(labels, u);
    const double row = picture.width() / 1.0 - 2 * kMargin * u;
    const double lu = unitBoost * std::min(w, h) / 450;
    const double scale = (0.82 + 0.18 * s) * std::min(1.0, 0.92 * w / std::max(row, 1.0));
    const double lift = -10 * lu * (1 - s);
    // The bottom centre of the row goes to (W / 2, 20 lu + lift), y up; the image's rows run down.
    const QPointF anchor(picture.width() / 2.0, picture.height() - kMargin * u);
    const QTransform place = QTransform::fromTranslate(-anchor.x(), -anchor.y()) * QTransform::fromScale(scale, scale)
        * QTransform::fromTranslate(w / 2, h - (20 * lu + lift));
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(opacity);
    p.setTransform(place);
    p.drawImage(QPointF(0, 0), picture);
}

} // namespace Kivo4Keycaps
