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
        if (!InputServices::canOpenSettings(service_))
            return std::nullopt;
        if (const auto pane = InputServices::paneName(service_))
            return QStringLiteral("Open ") + *pane + QStringLiteral(" settings");
        return std::nullopt;
    }
    return std::nullopt;
}

namespace
{

using platform::permissions::CameraRefusal;
using platform::permissions::ScreenRefusal;

// "MIT-SHM", "MIT-SHM and Composite".
QString extensionList(const QStringList& names)
{
    if (names.size() <= 1)
        return names.value(0);
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

// What keeps the screen from Kivo, as a clause; then what to do about it.
QString screenCause(const ScreenRefusal& why)
{
    if (why.unreachable)
        return why.display.isEmpty()
            ? QStringLiteral("No X display is named (DISPLAY is not set)")
            : QStringLiteral("The X display ") + why.display + QStringLiteral(" cannot be reached");
    return QStringLiteral("The X server of display ") + why.display + QStringLiteral(" does not offer the ")
        + extensionList(why.missingExtensions)
        + (why.missingExtensions.size() == 1 ? QStringLiteral(" extension") : QStringLiteral(" extensions"));
}

QString screenFix(const ScreenRefusal& why)
{
    if (why.unreachable)
        return QStringLiteral("start Kivo inside an X11 desktop session");
    return QStringLiteral("turn on ") + extensionList(why.missingExtensions)
        + QStringLiteral(" in the X server's configuration and restart the desktop session");
}

QString cameraBody(const CameraRefusal& why)
{
    const QString fix = why.group.isEmpty()
        ? QStringLiteral("Give this account read access to ") + why.node + QStringLiteral(", then record again.")
        : QStringLiteral("Add this account to the ") + why.group
            + QStringLiteral(" group, log out and in again, then record again.");
    return QStringLiteral("This account may not read ") + why.node
        + QStringLiteral(", the capture device's node, so nothing was captured and nothing was lost. ") + fix;
}

// The settings fix where it opens something; otherwise the body says the fix in words.
FailureAdvice::Fix settingsOrNone(InputService service)
{
    return InputServices::canOpenSettings(service) ? FailureAdvice::Fix::openSettings(service)
                                                   : FailureAdvice::Fix::none();
}

} // namespace

FailureAdvice FailureAdvice::advice(const KivoFailure& failure, bool screenGranted)
{
    Refusals why;
    switch (failure.kind()) {
    case KivoFailure::Kind::screenPermissionRevoked:
    case KivoFailure::Kind::screenPermissionMissing:
        if (!screenGranted)
            why.screen = platform::permissions::screenRefusal();
        break;
    case KivoFailure::Kind::cameraPermissionMissing:
        why.camera = platform::permissions::cameraRefusal();
        break;
    default:
        break;
    }
    return advice(failure, screenGranted, why);
}

FailureAdvice FailureAdvice::advice(const KivoFailure& failure, bool screenGranted, const Refusals& why)
{
    FailureAdvice advice { failure.headline(), failure.body(), Fix::none() };
    switch (failure.kind()) {
    case KivoFailure::Kind::screenPermissionRevoked:
        if (screenGranted) {
            advice.body = QStringLiteral("Your kivo up to ") + KivoFailure::clock(failure.atElapsed())
                + QStringLiteral(" was finalized and saved to the library. Nothing was lost. Kivo can see your screen "
                                 "again, but it checks the screen as it starts, so only a fresh start uses it: "
                                 "relaunch Kivo to record again.");
            advice.fix = Fix::relaunch();
        } else {
            if (why.screen)
                advice.body = QStringLiteral("Your kivo up to that second was finalized and saved to the library. "
                                             "Nothing was lost. ")
                    + screenCause(*why.screen) + QStringLiteral(". To record again, ") + screenFix(*why.screen)
                    + QStringLiteral(".");
            advice.fix = settingsOrNone(InputService::screen);
        }
        break;
    case KivoFailure::Kind::screenPermissionMissing:
        if (screenGranted) {
            advice.headline = QStringLiteral("Kivo has to relaunch to record your screen.");
            advice.body = QStringLiteral(
                "Kivo can see your screen now, but it checks the screen as it starts, so this copy still cannot "
                "capture. Nothing was captured and nothing was lost: relaunch, and the next kivo rolls.");
            advice.fix = Fix::relaunch();
        } else {
            if (why.screen) {
                QString fix = screenFix(*why.screen);
                fix[0] = fix[0].toUpper();
                advice.body = screenCause(*why.screen)
                    + QStringLiteral(", so Kivo captures nothing from this computer's screen. Nothing was captured "
                                     "and nothing was lost. ")
                    + fix + QStringLiteral(", then record again.");
            }
            advice.fix = settingsOrNone(InputService::screen);
        }
        break;
    case KivoFailure::Kind::cameraPermissionMissing:
        if (why.camera)
            advice.body = cameraBody(*why.camera);
        advice.fix = settingsOrNone(InputService::camera);
        break;
    default:
        break;
    }
    return advice;
}
