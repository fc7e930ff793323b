#include "recording/FailureAdvice.h"

#include "platform/desktop/SoundSettings.h"

namespace InputServices
{

std::optional<QString> paneName(InputService service)
{
    switch (service) {
    case InputService::mic:
        return QStringLiteral("Microphone");
    case InputService::camera:
        return QStringLiteral("Camera");
    case InputService::keycaps:
        return QStringLiteral("Input Monitoring");
    case InputService::screen:
        return QStringLiteral("Screen Recording");
    case InputService::speech:
        return QStringLiteral("Speech Recognition");
    case InputService::sound:
        return std::nullopt;
    }
    return std::nullopt;
}

bool canOpenSettings(InputService service)
{
    return (service == InputService::mic || service == InputService::sound)
        && platform::desktop::soundSettings().has_value();
}

void openSettings(InputService service)
{
    if (canOpenSettings(service))
        (void)platform::desktop::openSoundSettings();
}

} // namespace InputServices

std::optional<QString> FailureAdvice::Fix::title() const
{
    switch (kind_) {
    case Kind::relaunch:
        return QStringLiteral("Relaunch Kivo");
    case Kind::none:
        return std::nullopt;
    case Kind::openSettings:
        if (const auto pane = InputServices::paneName(service_))
            return QStringLiteral("Open ") + *pane + QStringLiteral(" settings");
        return std::nullopt;
    }
    return std::nullopt;
}

FailureAdvice FailureAdvice::advice(const KivoFailure& failure, bool screenGranted)
{
    FailureAdvice advice { failure.headline(), failure.body(), Fix::none() };
    switch (failure.kind()) {
    case KivoFailure::Kind::screenPermissionRevoked:
        if (screenGranted) {
            advice.body = QStringLiteral("Your kivo up to ") + KivoFailure::clock(failure.atElapsed())
                + QStringLiteral(" was finalized and saved to the library. Nothing was lost. Screen Recording is "
                                 "switched back on for Kivo, and the system hands a new grant to a freshly launched "
                                 "app only: relaunch Kivo to record again.");
            advice.fix = Fix::relaunch();
        } else {
            advice.fix = Fix::openSettings(InputService::screen);
        }
        break;
    case KivoFailure::Kind::screenPermissionMissing:
        if (screenGranted) {
            advice.headline = QStringLiteral("Kivo has to relaunch to use Screen Recording.");
            advice.body = QStringLiteral(
                "Screen Recording is already switched on for Kivo. The system hands that grant to a freshly launched "
                "app only, so this copy still cannot capture. Nothing was captured and nothing was lost: relaunch, "
                "and the next kivo rolls.");
            advice.fix = Fix::relaunch();
        } else {
            advice.fix = Fix::openSettings(InputService::screen);
        }
        break;
    case KivoFailure::Kind::cameraPermissionMissing:
        advice.fix = Fix::openSettings(InputService::camera);
        break;
    default:
        break;
    }
    return advice;
}
