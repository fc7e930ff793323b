#include "ui/main-window/LibraryFrames.h"

#include "platform/media/MediaTime.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"

#include <cmath>

namespace Surfaces::LibraryFrames
{

QList<double> times(double duration, int count)
{
    QList<double> out;
    if (count <= 0 || !std::isfinite(duration) || duration <= 0)
        return out;
    out.reserve(count);
    for (int j = 0; j < count; ++j)
        out << (j + 0.5) / count * duration;
    return out;
}

bool each(const QString& movie, const QList<double>& at, const std::function<bool(qsizetype, QImage)>& landed)
{
    return each(
        movie, [&](double) { return at; }, landed);
}

bool each(const QString& movie, const std::function<QList<double>(double length)>& timesFor,
    const std::function<bool(qsizetype, QImage)>& landed)
{
    auto opened = platform::media::MovieReader::open(movie);
    if (!opened || !(*opened)->hasVideo()) {
        timesFor(0);
        return false;
    }
    platform::media::MovieReader& reader = **opened;
    const double seconds = reader.info().durationSeconds;
    const QList<double> at = timesFor(std::isfinite(seconds) && seconds > 0 ? seconds : 0.0);
    constexpr int32_t kScale = 600;
    for (qsizetype i = 0; i < at.size(); ++i) {
        const double time = at[i];
        const auto range = platform::media::MediaTimeRange::fromSeconds(
            std::max(time - kToleranceSeconds, 0.0), time + kToleranceSeconds, kScale);
        // The frame on show at the time, else the first one the tolerance allows.
        QImage best;
        if (reader.setVideoRange(range)) {
            for (;;) {
                auto frame = reader.nextVideoFrame();
                if (!frame || !*frame)
                    break;
                if (best.isNull() || (*frame)->seconds <= time + 1e-6)
                    best = std::move((*frame)->image);
                if ((*frame)->seconds >= time - 1e-6)
                    break;
            }
        }
        if (best.width() > kMostSize.width() || best.height() > kMostSize.height())
            best = best.scaled(kMostSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (!landed(i, std::move(best)))
            break;
    }
    return true;
}

QList<QImage> make(const QString& movie, const QList<double>& at, const std::function<bool()>& cancelled)
{
    QList<QImage> frames;
    if (cancelled && cancelled())
        return frames;
    each(movie, at, [&](qsizetype, QImage frame) {
        if (!frame.isNull())
            frames << std::move(frame);
        return !(cancelled && cancelled());
    });
    return frames;
}

double length(const QString& movie)
{
    const auto info = platform::media::probeMovie(movie);
    return info && std::isfinite(info->durationSeconds) && info->durationSeconds > 0 ? info->durationSeconds : 0.0;
}

} // namespace Surfaces::LibraryFrames
