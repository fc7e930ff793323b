#include "capture/RecordingQuality.h"

QString RecordingQuality::rawValue() const
{
    switch (case_) {
    case Case::standard:
        return QStringLiteral("std");
    case Case::high:
        return QStringLiteral("high");
    case Case::maximum:
        return QStringLiteral("max");
    }
    return {};
}

std::optional<RecordingQuality> RecordingQuality::fromRawValue(const QString& raw)
{
    for (const RecordingQuality quality : allCases())
        if (quality.rawValue() == raw)
            return quality;
    return std::nullopt;
}

std::array<RecordingQuality, 3> RecordingQuality::allCases()
{
    return { standard, high, maximum };
}
