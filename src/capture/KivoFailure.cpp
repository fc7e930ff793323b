#include "capture/KivoFailure.h"

#include "platform/text/CNumber.h"

#include <cmath>

namespace
{

// A year of seconds: beyond it the clock is no use and the whole-second count
// would no longer fit comfortably.
constexpr double kClockLimitSeconds = 31'536'000;

} // namespace

bool KivoFailure::carriesElapsed() const
{
    return kind_ == Kind::screenPermissionRevoked || kind_ == Kind::diskFull || kind_ == Kind::captureStopped;
}

QString KivoFailure::reason() const
{
    switch (kind_) {
    case Kind::captureStopped:
    case Kind::writerFailed:
    case Kind::stagingFailed:
    case Kind::trackUnwritten:
        return text_;
    default:
        return {};
    }
}

QString KivoFailure::name() const
{
    return kind_ == Kind::deviceSentNoPicture ? text_ : QString();
}

QString KivoFailure::headline() const
{
    switch (kind_) {
    case Kind::screenPermissionRevoked:
        return QStringLiteral("Screen Recording was switched off at ") + clock(atElapsed_) + QStringLiteral(".");
    case Kind::diskFull:
        return QStringLiteral("The disk filled while rolling at ") + clock(atElapsed_) + QStringLiteral(".");
    case Kind::captureStopped:
        return QStringLiteral("Recording ended early at ") + clock(atElapsed_) + QStringLiteral(".");
    case Kind::writerFailed:
        return QStringLiteral("The kivo file could not be written.");
    case Kind::stagingFailed:
        return QStringLiteral("Staging did not finish.");
    case Kind::deviceSentNoPicture:
        return text_ + QStringLiteral(" sent no picture.");
    case Kind::screenPermissionMissing:
        return QStringLiteral("Kivo can’t see your screen yet.");
    case Kind::subjectGone:
        return QStringLiteral("That window is gone.");
    case Kind::cameraPermissionMissing:
        return QStringLiteral("Kivo can’t read the capture device.");
    case Kind::deviceGone:
        return QStringLiteral("That device is gone.");
    case Kind::diskFullBeforeFirstFragment:
        return QStringLiteral("The disk was full before anything was kept.");
    case Kind::trackUnwritten:
        return QStringLiteral("The pointer recording is not saved yet.");
    }
    return {};
}

QString KivoFailure::caseBody() const
{
    switch (kind_) {
    case Kind::screenPermissionRevoked:
        return QStringLiteral("Your kivo up to that second was finalized and saved to the library. Nothing was lost. "
                              "To record again, give Kivo the X display back with its MIT-SHM and Composite "
                              "extensions.");
    case Kind::diskFull:
        return QStringLiteral("The writer stopped and closed the file cleanly; the partial kivo is in your library. "
                              "Free at least 2 GB and roll again.");
    case Kind::captureStopped:
        return QStringLiteral("Your kivo up to that second was finalized and saved to the library. Nothing was lost. (")
            + text_ + QStringLiteral(")");
    case Kind::writerFailed:
        return QStringLiteral("Recording could not start, so nothing was captured and nothing was lost. ") + text_;
    case Kind::stagingFailed:
        return QStringLiteral("Your raw kivo is safe in the library, untouched. ") + text_;
    case Kind::deviceSentNoPicture:
        return QStringLiteral("The kivo opened, but the device never delivered a frame over the cable. That usually "
                              "means it has no signal, or its source is asleep. Nothing was captured and nothing was "
                              "lost. Wake the source and check that the device shows its picture, then record again.");
    case Kind::screenPermissionMissing:
        return QStringLiteral("Kivo captures nothing from this computer's screen until the X server offers it the "
                              "MIT-SHM and Composite extensions. If one is off, turn it on in the X server's "
                              "configuration; it applies when the desktop session restarts.");
    case Kind::subjectGone:
        return QStringLiteral("It closed since you picked it. Nothing was captured and nothing was lost. Open New kivo "
                              "and pick a subject again.");
    case Kind::cameraPermissionMissing:
        return QStringLiteral("This account may not read the capture device's node under /dev, so nothing was "
                              "captured and nothing was lost. Add this account to the group that owns it (usually "
                              "video), log out and in again, then record again.");
    case Kind::deviceGone:
        return QStringLiteral("It was unplugged or stopped answering since you picked it. Nothing was captured and "
                              "nothing was lost. Reconnect the cable, wait until the device shows in the record "
                              "panel, and record again.");
    case Kind::diskFullBeforeFirstFragment:
        return QStringLiteral("The recording started, but the disk was full before its first seconds could be "
                              "written, so none of it was kept and nothing was added to your library. Free at least "
                              "2 GB and roll again.");
    case Kind::trackUnwritten:
        return QStringLiteral("Your kivo's movie is safe in the library. ") + text_;
    }
    return {};
}

QString KivoFailure::body() const
{
    const QString body = caseBody();
    return note_.isEmpty() ? body : body + QLatin1Char(' ') + note_;
}

QString KivoFailure::clock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= kClockLimitSeconds)
        return QStringLiteral("--:--");
    const long long whole = std::llround(seconds); // halves away from zero
    return QString::asprintf("%02lld:%02lld", whole / 60, whole % 60);
}

QString KivoFailure::spoken(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("an unknown length");
    // Adding 0 turns a negative zero into zero, which would otherwise print "-0".
    QString text = CNumber::fixed(seconds + 0.0, seconds >= 10 ? 0 : 1);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text == QLatin1String("1") ? QStringLiteral("1 second") : text + QStringLiteral(" seconds");
}
