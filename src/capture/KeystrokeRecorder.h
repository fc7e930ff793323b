#pragma once

#include "capture/KeystrokeTrack.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::input
{
struct KeyPress;
}

// Turns the key presses made during a recording into keycap captions ("⌘S", "⇧⇥")
// with their times. Only shortcuts and special keys make a caption; every other
// press, plain typing above all, is dropped at once and never stored or logged.
//
// Made with std::make_shared (the key monitor holds it weakly).
class KeystrokeRecorder : public std::enable_shared_from_this<KeystrokeRecorder>
{
public:
    explicit KeystrokeRecorder(std::function<double()> uptime = {});
    ~KeystrokeRecorder();
    KeystrokeRecorder(const KeystrokeRecorder&) = delete;
    KeystrokeRecorder& operator=(const KeystrokeRecorder&) = delete;

    // Sets the clock's origin and listens to key presses on the whole display.
    void start();
    // Stops listening and returns the captions so far.
    KeystrokeTrack stop();
    // The captions so far, while it keeps listening.
    KeystrokeTrack snapshot();

    // The capture session's pause and resume: presses while paused are dropped and the
    // clock stands still.
    void pause();
    void resume();

    // One press (the monitor's handler, on the main thread).
    void record(const platform::input::KeyPress& press);

    // The caption of a press, or none when the press is not kept: modifier glyphs in
    // the order Control, Option, Shift, Command, then a special key's glyph or, with
    // Control, Option or Command held, the key's character in upper case.
    static std::optional<QString> caption(const platform::input::KeyPress& press);
    // The glyph of a special key by its keysym without modifiers (Tab for Shift-Tab).
    static std::optional<QString> specialKey(quint32 keysym);

private:
    std::function<double()> uptime;
    std::mutex lock; // guards events and the pause fields
    std::vector<KeyEvent> events;
    std::optional<double> pausedSince;
    double pausedAccum = 0;
    double startUptime = 0;
    int monitor = 0;
};
