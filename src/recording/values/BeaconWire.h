#pragma once

#include <QString>

#include <optional>

// The recording beacon's words on the bus: "idle", "rolling <whole seconds since
// 1970>" or "paused <whole seconds>". Kivo's own beacon and the suite's reader of
// every app's beacon share this, so there is one rule for writing and reading it.
namespace BeaconWire
{

enum class Kind { idle, rolling, paused };

struct Reading {
    Kind kind = Kind::idle;
    double seconds = 0; // the rolling anchor, or the time recorded before a pause
};

// One space between the words, the seconds whole (cut toward zero, held within what
// a 64-bit count can say).
QString text(const Reading& reading);

// Never fails: what it does not recognise reads as idle. The pieces are split at runs
// of spaces (spaces at either end ignored) and there must be exactly two; the number
// is finite and within 1e12 seconds (a pause's is not negative).
Reading read(const QString& payload);

// Whether `payload` is worth posting after `last`: never a repeat, nor a rolling
// anchor that moved by a second or less (it is read against a ticking clock).
bool worthPosting(const QString& payload, const QString& last);

// The whole piece as the C library reads a number in the POSIX locale, whatever the
// process's locale: nothing left over, no white space in front, and finite.
std::optional<double> number(const QString& piece);

} // namespace BeaconWire
