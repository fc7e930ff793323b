#pragma once

#include "platform/player/FrameStream.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <vector>

namespace platform::player
{

// Plays the picture of one movie on its own time axis: a clock that runs at a rate,
// frame-exact seeks, times at which it stops to ask what comes next, and an end. The
// picture is decoded on a thread of its own ("kivo.preview.decode" or the name given)
// and drawn on another ("...render") through an optional composition, several frames ahead
// of the clock while playing, then published to a FrameStream at its time by a third
// ("...show"). Late frames are dropped, never waited for; a new seek cancels a pending one.
//
// The clock is wall time times the rate from the last anchor. When it crosses a boundary
// time while running it holds there (the picture stops on the boundary's frame) until the
// owner seeks or sets a rate; a seek or rate given while held continues from the moment
// of the hold, so time spent deciding is not lost and the picture keeps step with sound
// that runs on.
//
// Threads: every method from the owner's thread (the main thread); signals arrive there.
class MoviePlayer : public QObject
{
    Q_OBJECT

public:
    // Draws one shown frame: the decoded picture, the movie time in seconds, and whether
    // the clock stands still. Called on the render thread; it must not touch the owner.
    using Composition = std::function<QImage(const QImage& source, double seconds, bool still)>;

    enum class SeekKind {
        exact, // the frame at that time, the clock anchored now
        continuing, // the same, anchored where the clock was held (a jump of playback)
    };

    explicit MoviePlayer(QString threadName = QStringLiteral("kivo.preview"), QObject* parent = nullptr);
    ~MoviePlayer() override;
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    // Opens a movie's picture (an empty path closes). The time goes to 0 and the rate to
    // 0. Fails with a sentence naming the file. The application's quit closes it.
    std::expected<void, QString> setMovie(const QString& path);
    bool hasMovie() const;
    QString moviePath() const;
    // The movie's length in seconds; 0 without a movie.
    double duration() const;
    // The picture's size as shown; empty without a movie.
    QSize naturalSize() const;

    // Draws every frame from now on through `composition` (none shows the decoded picture)
    // and draws the frame on show again. The picture keeps the movie's own size: converting
    // at that size takes FFmpeg's direct path, many times faster than converting and scaling.
    void setComposition(Composition composition);

    // 0 stops the clock; a rate that is not finite or is negative counts as 0.
    void setRate(double rate);
    double rate() const;
    // Moves the clock to `seconds` (clamped into the movie) and shows the frame of that
    // time: the frame with the latest presentation time at or before it.
    void seek(double seconds, SeekKind kind = SeekKind::exact);
    // The clock, in movie seconds.
    double currentTime() const;
    // True while the clock holds at a boundary.
    bool isHeld() const;

    // The clock holds at each of these times (seconds) when it reaches them running.
    void setBoundaryTimes(std::vector<double> seconds);

    FrameStream* frames() const;
    // Movie time of the frame last published; NaN before the first.
    double shownTime() const;

    // What playing has cost since the movie was set or the statistics were reset.
    struct Statistics {
        quint64 shown = 0; // frames published
        quint64 dropped = 0; // decoded frames overtaken by the clock before they could be shown
        quint64 late = 0; // frames published more than a 60th of a second after they were due
    };
    Statistics statistics() const;
    void resetStatistics();

signals:
    // The clock reached a boundary time and holds there.
    void boundaryReached(double seconds);
    // The clock reached the movie's end running, and stopped.
    void ended();
    // A frame of movie time `seconds` was published.
    void frameShown(double seconds);

public:
    struct State;

private:
    std::unique_ptr<State> state_;
    FrameStream* frames_;
};

} // namespace platform::player
