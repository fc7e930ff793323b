#pragma once

#include "capture/CaptureSubject.h"
#include "capture/KivoFailure.h"
#include "capture/RawKivo.h"
#include "ui/recording/StagedMoment.h"

#include <QFuture>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

class RecordingController;

// What happens on screen when a recording ends: the library lists the kivo, the main
// window comes up and opens it in the editor, and after a normal stop the staged
// moment lifts the last frame off the screen while the automatic edit is described,
// then hands playback to the editor. Keeps nothing between recordings.
//
// Rectangles are in Qt's global screen coordinates, top-left origin like the capture's
// windows and areas, so they need no turning over; the capture's are in the X screen's
// pixels and are turned into points once, here.
namespace StopFlow
{

// Makes this flow the controller's handler of every finished recording.
void install(RecordingController& controller);
// The app's own: this flow, and the staged movie beside it, rendered in the background
// once the reveal is over (at once after an early stop or while the app quits); a quit
// waits for it.
void installStagingBeside(RecordingController& controller);

// The flow for one finished recording: `failure` is what it stopped early on, none
// after a normal stop; `recorded` is the subject that was recorded. Main thread.
void handle(const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded,
    RecordingController& controller);

// The working step the reveal shows while the edit is being made.
inline constexpr const char* kMakingTheEditStep = "Making the edit: trimming the ends, finding the clicks";

// The steps, for tests.
namespace detail
{

Surfaces::StagedMoment::Source source(const CaptureSubject& subject);

// How many of the X screen's pixels, which windows and areas are recorded in, make one
// of the points the views are laid out in: the main screen's, or 1.
double rootPixelsPerPoint();

// The screen the reveal plays on: the first of `screens` (in the system's order) that
// holds the centre of a window or an area (given in root pixels, `rootPixelsPerPoint`
// to a point); else the main screen, the first screen, or an empty rectangle.
QRectF screenFrame(const CaptureSubject& subject, const QList<QRectF>& screens, const std::optional<QRectF>& main,
    double rootPixelsPerPoint = 1);
// The same over the app's screens.
QRectF screenFrame(const CaptureSubject& subject);

// Where the recorded picture was, in points: a window's or an area's own rectangle
// (given in root pixels, `rootPixelsPerPoint` to a point), the whole screen for a
// display, and for a device a portrait card in the middle of `screen`, 0.7 of its
// height, shaped like `lastFrame` (9 by 19.5 when it has no size).
QRectF sourceRect(
    const CaptureSubject& subject, const QRectF& screen, const QSize& lastFrame, double rootPixelsPerPoint = 1);

// The picture at `url` made no larger than `maxPixel` on its longer side, never asked
// for below 256, turned as the file says; null when there is no url or no picture.
QImage wallpaperImage(double maxPixel, const std::optional<QString>& url);

// The last picture of the movie, at the longer of its duration less 1/30 s and 0;
// null (and a log line) when there is none. Blocks: any thread.
QImage lastFrame(const QString& movieURL);

// The one line describing what the automatic edit would do to `kivo`. Blocks: any
// thread.
QString planSummary(const RawKivo& kivo);

// Where the editor's preview lies on screen; none without a visible main window or a
// known preview area.
std::optional<QRectF> previewArea();

} // namespace detail

} // namespace StopFlow
