#pragma once

#include "captions/CaptionTranscriber.h"

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

// Turns the Whisper model's segments into clean timed words: one entry per word, no
// control tokens, starts that never go back in time, nothing past the kivo's end.
class WhisperWordMapper
{
public:
    struct Word {
        QString text;
        double start = 0;
        double end = 0;
        friend bool operator==(const Word&, const Word&) = default;
    };
    struct Segment {
        QString text;
        double start = 0;
        double end = 0;
        std::optional<std::vector<Word>> words; // none without word timing
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    // The model's control tokens, such as <|endoftext|> and <|0.00|>.
    static const QRegularExpression& controlToken();

    // Never fails: what cannot be placed is left out. A `duration` not above 0 (or
    // NaN) cuts nothing.
    static CaptionTranscriber::Words segments(const std::vector<Segment>& from, double duration);

private:
    // A segment's text spread evenly over its time, one piece per word.
    static std::vector<Word> spread(const Segment& segment);
};
