#pragma once

#include "capture/CaptureQuality.h"
#include "capture/RecordingQuality.h"

#include <QString>

namespace platform
{
class Defaults;
}

// The one place that reads and writes the capture switches and the recording
// quality. Every function takes the store to use; callers pass
// platform::Defaults::standard().
struct CaptureDefaults {
    CaptureDefaults() = delete;

    // The four capture switches.
    enum class Key {
        camera, // "cameraEnabled", off unless stored
        mic, // "micEnabled", on unless stored
        systemAudio, // "systemAudio", on unless stored
        keycaps, // "keycaps", off unless stored
    };

    static QString defaultsKey(Key key);
    static bool defaultValue(Key key);

    // The Boolean stored under the key's defaults key; anything else (missing,
    // or a value of another type) gives the key's default.
    static bool wants(Key key, const platform::Defaults& defaults);

    // Stores the raw value under "captureQuality".
    static void setQuality(CaptureQuality quality, platform::Defaults& defaults);

    // The quality the settings window shows: "captureQuality" 2160p or 1440p
    // is high, 1080p or 720p standard; otherwise "captureMaximum" decides
    // between maximum and high.
    static RecordingQuality recordingQuality(const platform::Defaults& defaults);

    // Writes "captureQuality", "captureFrameRate" and "captureMaximum", in that order.
    static void setRecordingQuality(RecordingQuality quality, platform::Defaults& defaults);
};
