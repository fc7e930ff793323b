#pragma once

#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

class QScreen;

// The stored output-size rule: the box the recorded picture must fit into.
class CaptureQuality
{
public:
    enum class Case { native, p2160, p1440, p1080, p720 };

    static const CaptureQuality native; // the source's own pixel size
    static const CaptureQuality p2160; // 3840 x 2160
    static const CaptureQuality p1440; // 2560 x 1440
    static const CaptureQuality p1080; // 1920 x 1080
    static const CaptureQuality p720; // 1280 x 720

    constexpr CaptureQuality(Case value)
        : case_(value)
    {
    }

    constexpr Case value() const { return case_; }

    // "native", "2160p", "1440p", "1080p", "720p".
    QString rawValue() const;
    // None for a string that names no quality; readers treat that as native.
    static std::optional<CaptureQuality> fromRawValue(const QString& raw);
    static std::array<CaptureQuality, 5> allCases();

    // The box in pixels, landscape; none for native.
    std::optional<QSizeF> box() const;

    // The pixel size to record for a source measured in points on a display
    // of `backingScale` pixels per point (a scale that is not a positive
    // finite number counts as 1).
    QSizeF outputSize(const QSizeF& sourcePoints, double backingScale) const;

    // `source` (pixels) shrunk to fit `box`, never enlarged, turned to a
    // portrait box for a portrait source, then made even; zero for a source
    // side that is not finite or below 1.
    static QSizeF fit(const QSizeF& source, const std::optional<QSizeF>& box);

    // Each side truncated to a whole, even number of pixels; zero when a side
    // is not finite, below 2 or above 1,000,000.
    static QSizeF evenSize(double width, double height);

    // The screen whose display id (platform/screen/DisplayID.h) is
    // `displayID`, from QGuiApplication::screens() in order; null when none.
    static QScreen* screen(quint32 displayID);

    constexpr bool operator==(const CaptureQuality&) const = default;

private:
    Case case_;
};

inline constexpr CaptureQuality CaptureQuality::native { Case::native };
inline constexpr CaptureQuality CaptureQuality::p2160 { Case::p2160 };
inline constexpr CaptureQuality CaptureQuality::p1440 { Case::p1440 };
inline constexpr CaptureQuality CaptureQuality::p1080 { Case::p1080 };
inline constexpr CaptureQuality CaptureQuality::p720 { Case::p720 };
