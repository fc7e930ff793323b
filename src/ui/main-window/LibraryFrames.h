#pragma once

#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>

namespace Surfaces::LibraryFrames
{

// Frames are no larger than this, and may come from this far either side of the time
// asked for, so that the nearest key frame serves.
inline constexpr QSize kMostSize { 548, 308 };
inline constexpr double kToleranceSeconds = 0.25;

// The sample times (j + 0.5) / count × duration; none for a count or a duration that
// is not positive and finite.
QList<double> times(double duration, int count);

// One frame of `movie` near each of `times`, in order, turned as the track asks and
// fitted into kMostSize; a time that gives no frame is left out. Stops, with what it
// has, once `cancelled` says so. Blocks: any thread.
QList<QImage> make(const QString& movie, const QList<double>& times, const std::function<bool()>& cancelled = {});

// The same one time after the other, each handed to `landed` as soon as it is decoded
// (a null image for a time that gives none) with its place in `times`; `landed`
// returning false stops it. Whether the movie could be read. Blocks: any thread.
bool each(const QString& movie, const QList<double>& times, const std::function<bool(qsizetype, QImage)>& landed);
// The same with the times made from the movie's length (as `length` gives it) once the
// movie is open: one opening of the movie where a probe for its length took another.
bool each(const QString& movie, const std::function<QList<double>(double length)>& timesFor,
    const std::function<bool(qsizetype, QImage)>& landed);

// The movie's length in seconds; 0 when it is not positive and finite or cannot be read.
double length(const QString& movie);

} // namespace Surfaces::LibraryFrames
