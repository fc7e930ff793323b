#include "capture/CaptureQuality.h"

#include "platform/screen/DisplayID.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace
{

// Larger than any real picture; a side beyond it is a broken measurement.
constexpr double kLargestSidePixels = 1'000'000;

} // namespace

QString CaptureQuality::rawValue() const
{
    switch (case_) {
    case Case::native:
        return QStringLiteral("native");
    case Case::p2160:
        return QStringLiteral("2160p");
    case Case::p1440:
        return QStringLiteral("1440p");
    case Case::p1080:
        return QStringLiteral("1080p");
    case Case::p720:
        return QStringLiteral("720p");
    }
    return {};
}

std::optional<CaptureQuality> CaptureQuality::fromRawValue(const QString& raw)
{
    for (const CaptureQuality quality : allCases())
        if (quality.rawValue() == raw)
            return quality;
    return std::nullopt;
}

std::array<CaptureQuality, 5> CaptureQuality::allCases()
{
    return { native, p2160, p1440, p1080, p720 };
}

std::optional<QSizeF> CaptureQuality::box() const
{
    switch (case_) {
    case Case::native:
        return std::nullopt;
    case Case::p2160:
        return QSizeF(3840, 2160);
    case Case::p1440:
        return QSizeF(2560, 1440);
    case Case::p1080:
        return QSizeF(1920, 1080);
    case Case::p720:
        return QSizeF(1280, 720);
    }
    return std::nullopt;
}

QSizeF CaptureQuality::outputSize(const QSizeF& sourcePoints, double backingScale) const
{
    const double scale = std::isfinite(backingScale) && backingScale > 0 ? backingScale : 1.0;
    return fit(QSizeF(sourcePoints.width() * scale, sourcePoints.height() * scale), box());
}

QSizeF CaptureQuality::fit(const QSizeF& source, const std::optional<QSizeF>& box)
{
    const double w = source.width();
    const double h = source.height();
    // Written so that a NaN side fails too.
    if (!std::isfinite(w) || !std::isfinite(h) || !(w >= 1) || !(h >= 1))
        return QSizeF(0, 0);
    double width = w;
    double height = h;
    if (box && std::isfinite(box->width()) && std::isfinite(box->height()) && box->width() >= 1 && box->height() >= 1) {
        QSizeF target = *box;
        if (h > w && target.width() > target.height())
            target.transpose();
        const double widthRatio = target.width() / w;
        const double heightRatio = target.height() / h;
        if (std::min(widthRatio, heightRatio) < 1) {
            if (heightRatio >= widthRatio) {
                width = target.width();
                height = h * widthRatio;
            } else {
                width = w * heightRatio;
                height = target.height();
            }
        }
    }
    return evenSize(width, height);
}

QSizeF CaptureQuality::evenSize(double width, double height)
{
    const auto usable = [](double side) { return std::isfinite(side) && side >= 2 && side <= kLargestSidePixels; };
    if (!usable(width) || !usable(height))
        return QSizeF(0, 0);
    const auto even = [](double side) { return double(qint64(side) & ~qint64(1)); };
    return QSizeF(even(width), even(height));
}

QScreen* CaptureQuality::screen(quint32 displayID)
{
    for (QScreen* candidate : QGuiApplication::screens())
        if (platform::screen::displayID(*candidate) == displayID)
            return candidate;
    return nullptr;
}
