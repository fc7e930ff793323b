#pragma once

#include "edit/EditPlan.h"
#include "platform/media/DecodedPicture.h"
#include "platform/media/MovieProbe.h"
#include "share/ShareAudioPlan.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

// The export render: its job, its reports and its one error.
namespace ShareRender
{

// What is written: an MPEG-4 movie with H.264 video at a bit rate (constant when the
// encoder allows it, else on average), or an animated GIF, never with sound.
class Output
{
public:
    enum class Kind { video = 1, gif };

    static Output video(int bitsPerSecond) { return Output(Kind::video, bitsPerSecond); }
    static Output gif() { return Output(Kind::gif, 0); }

    Kind kind() const { return kind_; }
    int bitsPerSecond() const { return bitsPerSecond_; }

    friend bool operator==(const Output&, const Output&) = default;

private:
    Output(Kind kind, int bitsPerSecond)
        : kind_(kind)
        , bitsPerSecond_(bitsPerSecond)
    {
    }
    Kind kind_;
    int bitsPerSecond_;
};

struct VoiceFile {
    QString url;
    QString label; // names the voiceover in failure sentences
};

// The sound to mix.
struct Audio {
    ShareAudioPlan plan;
    std::optional<QString> kivoSoundURL; // absent: the kivo's own sound is not used
    std::map<int, VoiceFile> voiceovers; // keyed by the index the plan's voices carry
};

struct Camera {
    QString url;
    double offset = 0; // seconds added to a raw time to find the same moment in the camera movie
};

// Composes one output frame at canvas size from the screen frame (the frame loop always
// passes one), the raw time in seconds and the camera frame, when there is one.
// Called on the render thread for every output frame.
using Draw
    = std::function<QImage(const std::optional<QImage>& screen, double rawTime, const std::optional<QImage>& camera)>;
// Makes the draw of one drawing thread, on that thread. Such a draw is called from its
// own thread only; the frame it returns may be overwritten by its next call.
using MakeDraw = std::function<Draw()>;
// The same from the screen picture still decoded (`decoded`, with the drawing thread's
// `unpacker` to make it), when the reader hands it on so; a frame that comes as an
// image has it in `screen` and a null `decoded`.
using DecodedDraw = std::function<QImage(const std::optional<QImage>& screen,
    const platform::media::DecodedPicture& decoded, platform::media::PictureUnpacker& unpacker, double rawTime,
    const std::optional<QImage>& camera)>;
using MakeDecodedDraw = std::function<DecodedDraw()>;
// Whether drawing at raw time `later` makes exactly the frame drawing at `earlier` made
// from the same screen and camera pictures, judged from what the drawing takes (never
// from its pixels). Called on the render thread only, mostly with each call's `later`
// the next call's `earlier`.
using SameDrawing = std::function<bool(double earlier, double later)>;

// One export, as the share engine describes it. The render only reads it.
struct Job {
    QString movieURL;
    double rawDuration = 0;
    EditPlan plan;
    QSizeF canvas;
    double fps = 60;
    Output output = Output::gif();
    Draw draw;
    // When given, frames are drawn on several threads at once, each with a draw of its
    // own, and handed to the sink in order; `draw` is then not used.
    MakeDraw makeDraw;
    // In place of `makeDraw`: the frames in flight then hold the decoder's pictures
    // rather than whole BGRA images, each made on the thread that draws it.
    MakeDecodedDraw makeDecodedDraw;
    // With `makeDraw` or `makeDecodedDraw`: a frame that would draw as the one before it
    // is not drawn, the one before is handed to the sink again (a 30 fps recording
    // exported at 60 fps, a pointer at rest).
    SameDrawing sameDrawing;
    std::optional<Camera> camera;
    std::optional<Audio> audio;
    QString partialURL;
};

struct Result {
    int frames = 0;
    double outputDuration = 0;
    bool hasSound = false;

    bool operator==(const Result&) const = default;
};

struct Progress {
    double fraction = 0;
    int framesDone = 0;
    int framesTotal = 0;
    double soundSeconds = 0;
    bool finishing = false;

    bool operator==(const Progress&) const = default;
};

using ProgressHandler = std::function<void(const Progress&)>;

// What the frame loop reads: the screen movie (its first video track) and the optional
// camera movie.
struct Source {
    struct Movie {
        QString url;
        platform::media::MovieInfo info;
    };
    Movie screen;
    std::optional<Movie> camera;
};

// Raised by whoever stops an export, read by the frame loop and the sinks; shared
// between the main thread and the render thread.
class StopFlag
{
public:
    void stop()
    {
        std::lock_guard hold(lock);
        stopped = true;
    }
    bool isStopped() const
    {
        std::lock_guard hold(lock);
        return stopped;
    }

private:
    mutable std::mutex lock;
    bool stopped = false;
};

// The only error an export render throws.
class Failure : public std::exception
{
public:
    enum class Kind { unreadable = 1, writer, stopped, stalled, emptyEdit };

    static Failure unreadable(QString text) { return Failure(Kind::unreadable, std::move(text)); }
    static Failure writer(QString text) { return Failure(Kind::writer, std::move(text)); }
    static Failure stopped() { return Failure(Kind::stopped, {}); }
    static Failure stalled() { return Failure(Kind::stalled, {}); }
    static Failure emptyEdit() { return Failure(Kind::emptyEdit, {}); }

    Kind kind() const { return kind_; }
    // What `unreadable` and `writer` carry; empty for the others.
    const QString& text() const { return text_; }
    // The sentence shown to the person.
    QString errorDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

    friend bool operator==(const Failure& a, const Failure& b) { return a.kind_ == b.kind_ && a.text_ == b.text_; }

private:
    Failure(Kind kind, QString text);
    Kind kind_;
    QString text_;
    std::string what_;
};

// Seconds of silence on the sink after which an export counts as stalled.
inline constexpr int kStallSeconds = 30;

} // namespace ShareRender
