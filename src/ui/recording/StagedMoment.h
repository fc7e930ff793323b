#pragma once

#include "edit/KivoLook.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Surfaces::StagedMoment
{

// What was recorded, as the reveal names it.
enum class Source { screen, window, area, phone };

// The editor's player on loan to the reveal. The after-stop flow only passes it on.
struct Playback {
    QPointer<QObject> player; // the editor's preview player
    std::function<void(QSize pixels)> prepare; // the staged look at a canvas of that size
    std::function<void()> play;
    std::function<void()> finish; // ends the staged look
    std::function<double()> outputTime;
};

// One reveal after a recording stops. Rectangles are in Qt's global screen
// coordinates (origin at the top left of the virtual desktop, y downward).
struct Request {
    QImage lastFrame; // null when the movie gave none: the card starts empty
    Source source = Source::screen;
    QRectF sourceRect; // where the recorded picture was on screen
    QRectF screenFrame; // the screen the reveal plays on
    KivoLook look;
    QImage wallpaper; // null when there is none
    bool reduceMotion = false;
    std::function<QImage(double seconds)> frameAt; // empty: frames come from the lent player
    std::function<std::shared_ptr<Playback>()> playback;
    std::function<std::optional<QRectF>()> previewArea;
    std::function<void()> onSettle;
    std::function<void(double outputTime)> onHandOver;
};

// Plays one reveal. This base keeps what it is told; the reveal's window gives it a
// stage to show it on.
class Choreographer
{
public:
    virtual ~Choreographer() = default;

    // The working step shown in the pill while the reveal holds for the plan.
    virtual void setStep(const QString& step);
    // The automatic edit is ready; acts once per reveal, and not once it handed over or
    // was cancelled.
    virtual void planReady(const QString& summary);

    const QString& step() const { return step_; }
    const std::optional<QString>& summary() const { return summary_; }
    // When the summary came, in seconds of system uptime.
    const std::optional<double>& summaryArrivedAt() const { return summaryArrivedAt_; }
    bool isOver() const { return over_; }
    // The reveal handed over or was cancelled.
    void end() { over_ = true; }

private:
    QString step_;
    std::optional<QString> summary_;
    std::optional<double> summaryArrivedAt_;
    bool over_ = false;
};

} // namespace Surfaces::StagedMoment

namespace Surfaces
{

// The app's one staged-moment window. Main thread only.
class StagedMomentWindowController
{
public:
    static StagedMomentWindowController& shared();

    // The choreographer of the reveal that is showing; null when none.
    std::shared_ptr<StagedMoment::Choreographer> choreographer;
};

} // namespace Surfaces
