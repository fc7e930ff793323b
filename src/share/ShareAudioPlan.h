#pragma once

#include "edit/EditPlan.h"

#include <cstdint>
#include <vector>

// Where the kivo's recorded sound and its voiceovers land on the output's sample frames.
// The recorded sound plays only where the output plays recorded time at normal speed;
// a voiceover is laid at the output position of its raw start, whatever the speed there.
// Computed once per export from the edit alone.
struct ShareAudioPlan {
    struct Piece {
        int64_t rawStart = 0; // first frame read from the kivo's sound
        int64_t outStart = 0; // first output frame it fills
        int64_t count = 0; // at least 1

        bool operator==(const Piece&) const = default;
    };

    struct Voice {
        int index = 0; // position in the voiceover list given, kept across left-out inputs
        int64_t outStart = 0;
        int64_t count = 0; // at least 1
        float micUnder = 0.3f; // gain of the kivo's sound under it, 0...1

        bool operator==(const Voice&) const = default;
    };

    struct VoiceInput {
        double start = 0; // raw seconds
        double duration = 0; // seconds
        double micUnder = 0.3;

        bool operator==(const VoiceInput&) const = default;
    };

    // Beyond this a position counts as outside the plan's domain (about 6 years at 48 kHz).
    static constexpr double kMostFrames = 1e13;

    std::vector<Piece> pieces; // in output order, never overlapping
    std::vector<Voice> voices; // in input order
    int64_t totalFrames = 0;
    double sampleRate = 48000;

    ShareAudioPlan() = default;
    // Never fails: unusable inputs give an empty plan or leave a voice out.
    ShareAudioPlan(const EditPlan& plan, double rawDuration, const std::vector<VoiceInput>& voiceovers,
        bool includesKivoSound, double sampleRate);

    // The ramp over which the kivo's sound is lowered before and raised after a voice.
    int64_t rampFrames() const;
    // Whether some voice, widened by the ramp on both sides, overlaps [start, end).
    bool touchesAVoice(int64_t start, int64_t end) const;

    bool operator==(const ShareAudioPlan&) const = default;
};
