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

QList<QImage> make(const QString& movie, const QList<double>& at, const std::function<bool()>& cancelled)
{
    QList<QImage> frames;
    auto opened = platform::media::MovieReader::open(movie);
    if (!opened || !(*opened)->hasVideo())
        return frames;
    platform::media::MovieReader& reader = **opened;
    constexpr int32_t kScale = 600;
    for (const double time : at) {
        if (cancelled && cancelled())
            break;
        const auto range = platform::media::MediaTimeRange::fromSeconds(
            std::max(time - kToleranceSeconds, 0.0), time + kToleranceSeconds, kScale);
        if (!reader.setVideoRange(range))
            continue;
        // The frame on show at the time, else the first one the tolerance allows.
        QImage best;
        for (;;) {
            auto frame = reader.nextVideoFrame();
            if (!frame || !*frame)
                break;
            if (best.isNull() || (*frame)->seconds <= time + 1e-6)
                best = std::move((*frame)->image);
            if ((*frame)->seconds >= time - 1e-6)
                break;
        }
        if (best.isNull())
            continue;
        if (best.width() > kMostSize.width() || best.height() > kMostSize.height())
            best = best.scaled(kMostSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        frames << best;
    }
    return frames;
}

double length(const QString& movie)
{
    const auto info = platform::media::probeMovie(movie);
    return info && std::isfinite(info->durationSeconds) && info->durationSeconds > 0 ? info->durationSeconds : 0.0;
}

} // namespace Surfaces::LibraryFrames
