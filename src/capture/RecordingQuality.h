#pragma once

#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The three-step quality choice of the settings window. Stored through
// CaptureDefaults as an output-size rule, a frame rate and a "maximum" switch.
class RecordingQuality
{
public:
    enum class Case { standard, high, maximum };

    static const RecordingQuality standard;
    static const RecordingQuality high;
    static const RecordingQuality maximum;

    constexpr RecordingQuality(Case value)
        : case_(value)
    {
    }

    constexpr Case value() const { return case_; }

    // "std", "high", "max".
    QString rawValue() const;
    QString id() const { return rawValue(); }
    // None for a string that names no quality.
    static std::optional<RecordingQuality> fromRawValue(const QString& raw);
    static std::array<RecordingQuality, 3> allCases();

    constexpr bool operator==(const RecordingQuality&) const = default;

private:
    Case case_;
};

inline constexpr RecordingQuality RecordingQuality::standard { Case::standard };
inline constexpr RecordingQuality RecordingQuality::high { Case::high };
inline constexpr RecordingQuality RecordingQuality::maximum { Case::maximum };

inline size_t qHash(const RecordingQuality& quality, size_t seed = 0)
{
    return qHash(quality.rawValue(), seed);
}

template <> struct std::hash<RecordingQuality> {
    size_t operator()(const RecordingQuality& quality) const { return qHash(quality); }
};
