#pragma once

#include "capture/VoiceDucking.h"

#include <QString>

#include <vector>

// Where the person speaks in a recording: the stretches of its microphone track where
// a voice rises above the track's own floor. The automatic edit counts them as activity,
// so that trimming never cuts into the person's voice. Only the microphone counts: the
// computer's own sound (a video playing, a notification) is not the person speaking.
// Nor is a steady sound on the microphone (a fan's hum, a mains buzz, a test tone): it
// makes the floor, and the level of speech rises and falls with its syllables where a
// hum holds still.
namespace SpeechSpans
{

// The level of each 20 ms of sound is its RMS. At or below -50 dBFS it is silence
// whatever the floor: the level the record panel's meter shows as empty.
constexpr double kWindowSeconds = 0.02;
constexpr double kFloorDecibels = -50;
// The floor is a low percentile of the levels, over the whole track and over the
// second either side, so that a hum that sets in midway makes the floor from there on.
constexpr double kFloorPercentile = 0.1;
constexpr double kFloorReachSeconds = 1.0;
// Speech stands this far above the floor...
constexpr double kAboveFloorDecibels = 10;
// ...and its level changes by this much within a syllable's time before and after
// (a steady sound that sets in or stops changes only on one side).
constexpr double kSyllableSeconds = 0.24;
constexpr double kSyllableChangeDecibels = 6;
// A pause shorter than this between sounds (between words) stays inside one span.
constexpr double kJoinGap = 0.3;

// The spans of a list of window levels (RMS on the samples' linear scale), window i
// covering [i, i + 1) x `windowSeconds`. A level that is not a number counts as silence.
std::vector<VoiceDucking::Span> fromLevels(const std::vector<float>& levels, double windowSeconds = kWindowSeconds);

// The spans of the movie's microphone track, in seconds of movie time: its mono audio
// track (Kivo writes the computer's sound in stereo). None when the movie has no
// microphone track or it cannot be read; up to where it could be read when it breaks
// off. Reads the whole track: call it off the main thread.
std::vector<VoiceDucking::Span> read(const QString& movieURL);

} // namespace SpeechSpans
