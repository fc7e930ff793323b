#include "voiceover/VoiceoverFailure.h"

#include "capture/KivoFailure.h"

namespace
{

QString clock(double seconds)
{
    return KivoFailure::clock(seconds);
}

QString spoken(double seconds)
{
    return KivoFailure::spoken(seconds);
}

bool isBlank(QChar c)
{
    return c.isSpace();
}

QString trimmedBy(const QString& text, bool (*drop)(QChar))
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && drop(text.at(from)))
        ++from;
    while (to > from && drop(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

} // namespace

QString VoiceoverFailure::tidy(const QString& description)
{
    QString text = trimmedBy(description, isBlank);
    text = trimmedBy(text, [](QChar c) { return c == QLatin1Char('.'); });
    text = trimmedBy(text, isBlank);
    return text.isEmpty() ? QStringLiteral("no reason given") : text;
}

QString VoiceoverFailure::finished(const QString& reason)
{
    const QString text = trimmedBy(reason, isBlank);
    if (text.isEmpty())
        return QStringLiteral("No reason was given.");
    return text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.');
}

QString VoiceoverFailure::headline() const
{
    switch (kind_) {
    case Kind::inputRefused:
        return QStringLiteral("The microphone would not start.");
    case Kind::folderUnwritable:
        return QStringLiteral("The voiceover had nowhere to be saved.");
    case Kind::nothingArrived:
        return QStringLiteral("Nothing arrived from the microphone.");
    case Kind::nothingWritten:
        return QStringLiteral("Nothing the microphone sent could be written.");
    case Kind::inputSilent:
        return QStringLiteral("The microphone sent nothing but silence.");
    case Kind::diskFilled:
        return QStringLiteral("The disk filled ") + clock(seconds_) + QStringLiteral(" into the voiceover.");
    case Kind::writeFailed:
        return QStringLiteral("Writing the voiceover stopped at ") + clock(seconds_) + QStringLiteral(".");
    case Kind::inputStopped:
        return QStringLiteral("The microphone stopped at ") + clock(seconds_) + QStringLiteral(".");
    case Kind::machineSlept:
        return QStringLiteral("This computer went to sleep ") + clock(seconds_)
            + QStringLiteral(" into the voiceover.");
    case Kind::tooShort:
        return QStringLiteral("That voiceover was too short to keep.");
    case Kind::microphoneBlocked:
        return QStringLiteral("The system is blocking the microphone.");
    case Kind::noInputDevice:
        return QStringLiteral("There is no microphone to record from.");
    case Kind::alreadyRecording:
        return QStringLiteral("A voiceover is already recording.");
    case Kind::stillFinishing:
        return QStringLiteral("The last voiceover is still being saved.");
    }
    return {};
}

QString VoiceoverFailure::body() const
{
    const QString keptUpTo = QStringLiteral(" Everything you said up to ") + clock(seconds_)
        + QStringLiteral(" was written to disk and kept, and the clip is placed where you started talking.");
    switch (kind_) {
    case Kind::inputRefused:
        return QStringLiteral("The permission is fine and the hardware refused anyway (") + tidy(reason_)
            + QStringLiteral("). Nothing was recorded and nothing was lost. Another app may be holding the "
                             "input: quit it, or pick a different input in the desktop's Sound settings, then "
                             "record the voiceover again.");
    case Kind::folderUnwritable:
        return QStringLiteral("Kivo keeps voiceovers in ") + path_
            + QStringLiteral(" and this computer would not let it write there (") + tidy(reason_)
            + QStringLiteral("). Nothing was recorded and nothing was lost. Check who can write to that folder "
                             "in a file manager, under Properties, Permissions, then record the voiceover again.");
    case Kind::nothingArrived:
        return QStringLiteral("The input opened and Kivo waited ") + spoken(seconds_)
            + QStringLiteral(" without a single sample coming back, which is what a muted input or one another "
                             "app has taken over looks like. Nothing was recorded and nothing was lost. Check "
                             "the input and its level in the desktop's Sound settings, then record the voiceover "
                             "again.");
    case Kind::nothingWritten:
        return QStringLiteral("The input kept sending for ") + spoken(seconds_)
            + QStringLiteral(" and not one frame of it survived being turned into the sound a project is mixed "
                             "in, so the file stayed empty and the counter never moved. Nothing was recorded "
                             "and nothing was lost. That is what an input in a format Kivo cannot really "
                             "convert looks like: set the input to 48 kHz in the sound server's settings, or "
                             "pick a different one in the desktop's Sound settings, then record the voiceover "
                             "again.");
    case Kind::inputSilent:
        return QStringLiteral("Kivo recorded ") + spoken(seconds_)
            + QStringLiteral(" and every single sample of it was an exact zero. A working microphone in a "
                             "silent room still sends the sound of the room, so this is not a quiet recording, "
                             "it is no recording at all, and it is what a dead input or one you are not talking "
                             "into looks like. The empty file was removed and nothing was placed, so nothing "
                             "was lost. Open the desktop's Sound settings, pick the input you are talking into and "
                             "watch its level move while you speak, then record the voiceover again.");
    case Kind::diskFilled:
        return QStringLiteral("Everything you said up to ") + clock(seconds_)
            + QStringLiteral(" was written to disk and kept, and the clip is placed where you started talking. "
                             "Free at least 500 MB, play from where it stopped, and record the rest.");
    case Kind::writeFailed:
        return finished(reason_) + keptUpTo
            + QStringLiteral(" Play from where it stopped and record the rest, and if it fails in the same "
                             "place the folder is the thing to look at.");
    case Kind::inputStopped:
        return finished(reason_) + keptUpTo
            + QStringLiteral(" Reconnect the input, or pick another one in the desktop's Sound settings, then record "
                             "the rest.");
    case Kind::machineSlept:
        return QStringLiteral("Recording ended there rather than carrying on across the gap, because narration "
                              "recorded after a sleep no longer lines up with the picture.")
            + keptUpTo + QStringLiteral(" Play from where it stopped and record the rest.");
    case Kind::tooShort:
        return QStringLiteral("It lasted ") + spoken(seconds_) + QStringLiteral(" and a clip has to be at least ")
            + spoken(0.2)
            + QStringLiteral(" to be visible on the timeline and possible to select, so nothing was placed and "
                             "the file was removed. Let the picture run while you talk, then stop.");
    case Kind::microphoneBlocked:
        return QStringLiteral("Kivo cannot hear anything at all, so nothing was recorded and nothing was lost. "
                              "The sound server offers no input. Pick one in the desktop's Sound settings, then "
                              "record the voiceover again.");
    case Kind::noInputDevice:
        return QStringLiteral("This computer has no input available right now, so nothing was recorded and "
                              "nothing was lost. Plug in a microphone or your headphones, or pick an input in "
                              "the desktop's Sound settings, then record the voiceover again.");
    case Kind::alreadyRecording:
        return QStringLiteral("Kivo records one voiceover at a time, so two of them cannot claim the same "
                              "stretch of timeline. The one that is rolling was not touched and is still "
                              "recording. Stop it, and its clip lands before the next one starts.");
    case Kind::stillFinishing:
        return QStringLiteral("Closing the file takes a moment, and starting another one now would leave the "
                              "first half written. Nothing was lost. Try again in a moment.");
    }
    return {};
}
