#include "render/StagingEngine.h"

#include "edit/TimeRemap.h"
#include "platform/desktop/Wallpaper.h"
#include "platform/media/AudioPackets.h"
#include "platform/media/MovieReader.h"
#include "render/RenderWatchdog.h"
#include "render/StagingEnginePlan.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace StagingEngine
{

using platform::media::AudioPacketReader;
using platform::media::MovieReader;

namespace
{

// The shortest edited movie worth staging, in seconds.
constexpr double kShortestOutput = 0.2;
constexpr double kFrameStep = 1.0 / 60;

constexpr OfflineRender::Words kWords { "A staged frame was refused.", "No frames could be staged." };

} // namespace

QString StagingError::errorDescription() const
{
    switch (kind_) {
    case Kind::unreadable:
        return QStringLiteral("The raw kivo could not be read: ") + detail_;
    case Kind::writerFailed:
        return QStringLiteral("The staged kivo could not be written: ") + detail_;
    case Kind::stalled:
        return QStringLiteral("Staging made no progress for %1 seconds and was stopped.")
            .arg(qint64(StallGauge::kLimitSeconds));
    case Kind::emptyEdit:
        return QString::fromUtf8(OfflineRender::kEmptyEditSentence);
    }
    return {};
}

QString describe(const StageFailure& failure)
{
    return OfflineRender::describeFailure(failure);
}

std::optional<QString> currentWallpaperURL()
{
    return platform::desktop::wallpaperPath();
}

double kivoLength(const platform::media::MovieInfo& info)
{
    for (const auto& track : info.tracks)
        if (track.kind == platform::media::MovieInfo::Track::Kind::video)
            if (std::isfinite(track.durationSeconds) && track.durationSeconds > 0)
                return track.durationSeconds;
    return std::isfinite(info.durationSeconds) ? std::max(info.durationSeconds, 0.0) : 0.0;
}

std::optional<QString> damagedEndSentence(const platform::media::MovieInfo& info, const QString& movieURL)
{
    if (info.damagedTailBytes <= 0)
        return std::nullopt;
    return QStringLiteral("The end of %1 was damaged (the recording or a copy of it was cut short), so Kivo keeps its "
                          "first %2 s, up to the last part that was written whole. The file was left as it is.")
        .arg(QFileInfo(movieURL).fileName(), QString::number(kivoLength(info), 'f', 1));
}

std::expected<Result, StageFailure> stage(const RawKivo& given, const std::optional<EditPlan>& explicitPlan,
    const Progress& progress, const MakeCompositor& makeCompositor)
{
    const QString& movie = given.movieURL;
    auto opened = MovieReader::open(movie);
    if (!opened)
        return std::unexpected(opened.error());
    std::unique_ptr<MovieReader> reader = std::move(*opened);
    if (!reader->hasVideo())
        return std::unexpected(StagingError::unreadable(QStringLiteral("No video track in the raw file.")));
    // Whoever hands the kivo over, it is staged at the length its movie holds, so
    // that the hand-off after a stop and the headless render make the same edit.
    RawKivo kivo = given;
    if (const double length = kivoLength(reader->info()); length > 0)
        kivo.duration = length;

    // The first audio track's description decides whether there is sound to pass on.
    const bool audioHint = reader->audioTrackCount() > 0 && AudioPacketReader::open(movie, 0).has_value();

    const QSize sourceCanvas = reader->info().naturalSize;
    if (sourceCanvas.width() <= 0 || sourceCanvas.height() <= 0)
        return std::unexpected(StagingError::unreadable(QStringLiteral("The raw video reports a zero size.")));

    const KeystrokeTrack keys = KeystrokeTrack::read(movie).value_or(KeystrokeTrack {});
    EditPlan plan = explicitPlan ? *explicitPlan : automaticPlan(kivo, keys.events, audioHint);
    const CaptionTrack captions = CaptionTrack::read(movie);

    const StagingCompositor compositor = makeCompositor(sourceCanvas, plan, keys, captions);
    plan = compositor.plan;
    if (compositor.canvas.width() < 2 || compositor.canvas.height() < 2)
        return std::unexpected(StagingError::writerFailed(QStringLiteral("The requested output frame is empty.")));

    const double d = kivo.duration;
    OfflineRender::Job job;
    job.remap = TimeRemap(plan.steps(d));
    // A recording ended within its first moments is short by itself, not emptied by its
    // edit: what it holds is staged whole.
    if (d > 0 && job.remap.output(d) < std::min(kShortestOutput, d))
        return std::unexpected(StagingError::emptyEdit());
    job.movieURL = movie;
    job.rawDuration = d;
    job.outputSize = compositor.canvas;
    job.removed = plan.removedSpans(d);
    job.droppedAudio = plan.droppedAudioSpans(d);
    job.container = platform::media::MovieWriter::Container::quickTime;
    job.minimumBitRate = 8'000'000;
    job.destination = platform::files::sidecarPath(movie, QStringLiteral("staged.mov"));
    job.withAudio = audioHint;
    const QString cameraURL = platform::files::sidecarPath(movie, QStringLiteral("camera.mov"));
    if (kivo.track.cameraOffsetMS && compositor.showsCameraBubble && QFileInfo::exists(cameraURL))
        job.cameraURL = cameraURL;
    job.cameraOffset = kivo.track.cameraOffsetMS ? double(*kivo.track.cameraOffsetMS) / 1000 : 0;
    job.watchdogLabel = QStringLiteral("kivo.staging.watchdog");
    job.progress = progress;
    job.makeDraw = compositor.makeDraw;
    job.drawsDecoded = compositor.drawsDecoded;

    auto rendered = OfflineRender::run(job, std::move(reader));
    if (!rendered)
        return std::unexpected(OfflineRender::worded<StagingError, StageFailure>(rendered.error(), kWords));
    return Result { job.destination, std::max(rendered->lastOutputTime, 0.0) + kFrameStep, plan };
}

} // namespace StagingEngine
