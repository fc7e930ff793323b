#pragma once

// A stretch of speech, carried as input to the automatic edit.
namespace VoiceDucking
{

struct Span {
    double start = 0; // seconds
    double end = 0; // seconds

    bool operator==(const Span&) const = default;
};

} // namespace VoiceDucking
