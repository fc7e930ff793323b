#pragma once

#include "voiceover/VoiceoverFailure.h"

#include <QString>

#include <optional>

// A kept recording: its file and where on the kivo's timeline it belongs.
struct VoiceoverKivo {
    QString url; // where the recorded file is now
    double start = 0; // raw seconds at which its first sample belongs
    double duration = 0; // seconds of audio in the file
    double sampleRate = 0; // of the file (48000)
    int channels = 0; // of the file (1 or 2)
    double latency = 0; // seconds from the press to the first sample, less the input latency
    std::optional<VoiceoverFailure> endedEarly; // why it ended before the person stopped it
    QString name; // the file's name without its extension

    bool operator==(const VoiceoverKivo&) const = default;
};

// What a finished recording gives: a kept voiceover, or why nothing was kept.
class VoiceoverOutcome
{
public:
    static VoiceoverOutcome kept(const VoiceoverKivo& kivo) { return VoiceoverOutcome(kivo, std::nullopt); }
    static VoiceoverOutcome nothing(const VoiceoverFailure& failure) { return VoiceoverOutcome(std::nullopt, failure); }

    bool isKept() const { return kivo_.has_value(); }
    // For a kept outcome.
    const VoiceoverKivo& kivo() const { return *kivo_; }
    // For nothing.
    const VoiceoverFailure& failure() const { return *failure_; }

    bool operator==(const VoiceoverOutcome&) const = default;

private:
    VoiceoverOutcome(std::optional<VoiceoverKivo> kivo, std::optional<VoiceoverFailure> failure)
        : kivo_(std::move(kivo))
        , failure_(std::move(failure))
    {
    }
    std::optional<VoiceoverKivo> kivo_;
    std::optional<VoiceoverFailure> failure_;
};
