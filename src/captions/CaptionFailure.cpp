#include "captions/CaptionFailure.h"

#include <cmath>

QString CaptionError::spell(double seconds)
{
    // std::round takes halves away from zero; the number is written without any
    // locale's digit grouping.
    if (seconds < 90)
        return QString::number(qint64(std::round(seconds))) + QStringLiteral(" seconds");
    return QString::number(qint64(std::round(seconds / 60))) + QStringLiteral(" minutes");
}

QString CaptionError::description() const
{
    switch (kind_) {
    case Kind::timedOut:
        return QStringLiteral("Transcription timed out after ") + spell(seconds_)
            + QStringLiteral(". The kivo is unlocked; nothing was written, so try Generate again.");
    case Kind::unavailable:
        return QStringLiteral("Speech recognition is not available on this computer for the chosen language.");
    case Kind::denied:
        // The recognizer reads as refused only while its model is missing.
        return QStringLiteral("Captions need the speech recognizer's English model, and it is not installed: "
                              "install the pocketsphinx-en-us package.");
    case Kind::noAudio:
        return QStringLiteral("This kivo has no audio track, so there is nothing to transcribe. Record with the "
                              "microphone or system audio on and Generate will have words to caption.");
    case Kind::cancelled:
        return QStringLiteral("Transcription cancelled. Nothing was written.");
    }
    return {};
}

QString CaptionFailure::description() const
{
    if (const auto* e = std::get_if<CaptionError>(&error))
        return e->description();
    if (const auto* p = std::get_if<Passed>(&error))
        return p->description;
    return QStringLiteral("The operation was cancelled.");
}
