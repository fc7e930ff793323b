#pragma once

#include <QString>

#include <optional>
#include <vector>

// The inputs of a recording that need a permission, or that can fail to run.
enum class InputService { mic, camera, keycaps, screen, sound, speech };

namespace InputServices
{
// "mic", "camera", "keycaps", "screen", "sound", "speech".
QString rawValue(InputService service);
std::optional<InputService> fromRawValue(const QString& raw);
// Every case, in declaration order.
std::vector<InputService> allCases();
} // namespace InputServices

// One wanted input that is blocked, not yet asked, or could not run.
struct InputTrouble {
    enum class Cause {
        blocked, // refused by the person or a policy
        notAsked, // the system has not asked yet
        unavailable, // wanted, but could not run in the recording
    };
    // Whether the lines concern the recording about to start or the one that just ended.
    enum class Moment { kivoAhead, lastKivo };

    InputService service = InputService::mic;
    Cause cause = Cause::blocked;
    bool operator==(const InputTrouble&) const = default;
};

// Posted (with no object) after input permissions were asked for, so that views read
// them again.
inline const QString kInputPermissionsChangedNotification = QStringLiteral("kivo.inputPermissionsChanged");
