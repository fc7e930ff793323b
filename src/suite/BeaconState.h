#pragma once

#include <QString>

#include <variant>

namespace suite
{

// What an app's recording is doing, as its beacon tells the other apps.
struct BeaconState {
    struct Rolling {
        double anchor = 0; // seconds since 1970 UTC: now minus the time recorded so far
        bool operator==(const Rolling&) const = default;
    };
    struct Paused {
        double elapsed = 0; // seconds recorded before the pause
        bool operator==(const Paused&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    std::variant<Rolling, Paused, Idle> value = Idle {};

    static BeaconState rolling(double anchor) { return { Rolling { anchor } }; }
    static BeaconState paused(double elapsed) { return { Paused { elapsed } }; }
    static BeaconState idle() { return { Idle {} }; }
    bool operator==(const BeaconState&) const = default;

    // "idle", "rolling <whole seconds since 1970>" or "paused <whole seconds>".
    QString wirePayload() const;

    // Never fails: a payload it does not recognise reads as idle. The pieces are split
    // at runs of spaces (spaces at either end ignored) and there must be exactly two.
    static BeaconState parse(const QString& payload);

    // Whether `payload` is worth posting after `last`: never a repeat, nor a rolling
    // anchor that moved by a second or less.
    static bool shouldPost(const QString& payload, const QString& last);
};

} // namespace suite
