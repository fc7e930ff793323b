#pragma once

namespace Surfaces
{

// What the voiceover card needs of the editor's preview player: the transport and
// the playhead, in raw seconds of the recorded movie. The editor's player
// implements it. Main thread only.
class PreviewPlayback
{
public:
    virtual ~PreviewPlayback() = default;
    // Plays from the playhead.
    virtual void play() = 0;
    // Pauses where it is.
    virtual void pause() = 0;
    // Moves the playhead to `raw`, clamped into the kivo (a time that is not
    // finite counts as 0).
    virtual void seek(double raw) = 0;
    virtual double rawTime() const = 0;
    // True from play() until pause(), which the player also calls by itself at the
    // end of the edit.
    virtual bool isPlaying() const = 0;
};

} // namespace Surfaces
