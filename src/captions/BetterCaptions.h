#pragma once

#include "captions/CaptionEngineKind.h"
#include "captions/CaptionEngineRouter.h"
#include "captions/CaptionModelDownloader.h"

// The app-wide caption wiring: the one model downloader, the one engine router,
// the person's switch "captions.better.enabled" and the engine choice. Main thread.
namespace BetterCaptions
{

// Made on first use, refreshed once from the disk.
CaptionModelDownloader& downloader();
// Made on first use.
CaptionEngineRouter& router();
// The person's switch, read anew on every use: on unless set to false.
bool enabled();
// The engine for the next pass, worked out anew on every use.
CaptionEngineKind engine();

// Whether this computer has the memory and cores the model needs.
bool capable();
bool capable(qint64 memoryBytes, unsigned cores);
// The choice rule: Whisper when switched on, capable and the model is ready.
CaptionEngineKind engineFor(bool enabled, bool capable, const CaptionModelDownloader::Phase& phase);

// The system recognizer's pass, always in "en_US".
CaptionOutcome<CaptionTrack> applePass(
    const QString& movieURL, double duration, const platform::tasks::Cancellation& task);
// The Whisper pass over the model in the app's model folder.
CaptionOutcome<CaptionTrack> whisperPass(
    const QString& movieURL, double duration, const platform::tasks::Cancellation& task);

} // namespace BetterCaptions
