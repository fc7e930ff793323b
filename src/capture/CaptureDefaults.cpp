#include "capture/CaptureDefaults.h"

#include "platform/defaults/Defaults.h"

QString CaptureDefaults::defaultsKey(Key key)
{
    switch (key) {
    case Key::camera:
        return QStringLiteral("cameraEnabled");
    case Key::mic:
        return QStringLiteral("micEnabled");
    case Key::systemAudio:
        return QStringLiteral("systemAudio");
    case Key::keycaps:
        return QStringLiteral("keycaps");
    }
    return {};
}

bool CaptureDefaults::defaultValue(Key key)
{
    return key == Key::mic || key == Key::systemAudio;
}

bool CaptureDefaults::wants(Key key, const platform::Defaults& defaults)
{
    return defaults.boolValue(defaultsKey(key)).value_or(defaultValue(key));
}

void CaptureDefaults::setQuality(CaptureQuality quality, platform::Defaults& defaults)
{
    defaults.set(QStringLiteral("captureQuality"), quality.rawValue());
}

RecordingQuality CaptureDefaults::recordingQuality(const platform::Defaults& defaults)
{
    const auto stored = defaults.stringValue(QStringLiteral("captureQuality"));
    if (const auto quality = stored ? CaptureQuality::fromRawValue(*stored) : std::nullopt) {
        switch (quality->value()) {
        case CaptureQuality::Case::p2160:
        case CaptureQuality::Case::p1440:
            return RecordingQuality::high;
        case CaptureQuality::Case::p1080:
        case CaptureQuality::Case::p720:
            return RecordingQuality::standard;
        case CaptureQuality::Case::native:
            break;
        }
    }
    return defaults.boolValue(QStringLiteral("captureMaximum")).value_or(false) ? RecordingQuality::maximum
                                                                                : RecordingQuality::high;
}

void CaptureDefaults::setRecordingQuality(RecordingQuality quality, platform::Defaults& defaults)
{
    const bool standard = quality == RecordingQuality::standard;
    defaults.set(QStringLiteral("captureQuality"),
        standard ? CaptureQuality::p1080.rawValue() : CaptureQuality::native.rawValue());
    defaults.set(QStringLiteral("captureFrameRate"), qint64(standard ? 30 : 60));
    defaults.set(QStringLiteral("captureMaximum"), quality == RecordingQuality::maximum);
}
