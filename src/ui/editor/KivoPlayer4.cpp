#include "ui/editor/KivoPlayer4.h"

#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "render/StagingEngine.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QtConcurrent/QtConcurrent>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <limits>

namespace Surfaces
{

namespace
{
using platform::player::MoviePlayer;
using SeekKind = platform::player::MoviePlayer::SeekKind;

// A canvas that changes by more than this share of the current one is drawn anew.
constexpr double kCanvasChange = 0.12;
// Past this the sound is put back in step with the picture (seconds).
constexpr double kSoundDrift = 0.04;
// play() moves the playhead only when its start is further than this (seconds).
constexpr double kStartMove = 0.01;
// Parked at the end of the edit within this of the last piece's end (seconds).
constexpr double kParkSlack = 0.02;

double cleaned(double raw, double duration)
{
    if (!std::isfinite(raw))
        raw = 0;
    return std::clamp(raw, 0.0, std::max(duration, 0.0));
}
} // namespace

KivoPlayer4::KivoPlayer4(QString movieURL, double duration, KivoEdits edits, QObject* parent)
    : QObject(parent)
    , player_(std::make_unique<MoviePlayer>(QStringLiteral("kivo.preview")))
    , sound_(std::make_unique<platform::player::SoundOut>())
    , movieURL_(std::move(movieURL))
    , duration_(std::isfinite(duration) ? std::max(duration, 0.0) : 0)
    , edits_(std::move(edits))
    , timeline_(EditPlan {}, 0)
    , stillGate_(std::make_shared<PreviewStillGate>())
    , soundOffset_(std::make_shared<std::atomic<double>>(std::numeric_limits<double>::quiet_NaN()))
{
    stillGate_->set(true);
    connect(player_.get(), &MoviePlayer::boundaryReached, this, [this] { tick(player_->currentTime()); });
    connect(player_.get(), &MoviePlayer::ended, this, [this] { pictureEnded(); });
    observer_.setInterval(int(std::lround(kTickSeconds * 1000)));
    connect(&observer_, &QTimer::timeout, this, [this] { tick(player_->currentTime()); });
    rebuild_.setSingleShot(true);
    rebuild_.setInterval(kRebuildDebounceMS);
    connect(&rebuild_, &QTimer::timeout, this, [this] {
        const bool asset = rebuildAsset_;
        rebuildAsset_ = false;
        install(asset);
    });
    // The pictures' threads end with the event loop (the movie players see to theirs); the
    // sound's thread and the ticks go with them, whoever still holds this player.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            observer_.stop();
            rebuild_.stop();
            stopSound();
            setPlaying(false);
        });
    retime();
    rawTime_ = timeline_.pieces().empty() ? 0 : timeline_.pieces().front().rawStart;
    outputTime_ = timeline_.outputNearest(rawTime_);
}

KivoPlayer4::~KivoPlayer4()
{
    observer_.stop();
    rebuild_.stop();
    // The sound thread reads the picture's clock: it stops first.
    sound_->stop();
}

QFuture<void> KivoPlayer4::load()
{
    sound_->open();
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    // A player dropped while it loads still ends its load, so nothing waits on it forever.
    connect(this, &QObject::destroyed, [promise] {
        if (!promise->future().isFinished())
            promise->finish();
    });
    struct Read {
        std::optional<CursorTrack> track;
        std::optional<QString> trackUnreadable;
        KeystrokeTrack keystrokes;
        CaptionTrack captions;
        std::optional<QSizeF> size;
        bool camera = false;
    };
    const QString movie = movieURL_;
    QPointer<KivoPlayer4> self(this);
    QtConcurrent::run([movie] {
        Read read;
        if (auto track = CursorTrack::read(movie))
            read.track = std::move(*track);
        else if (track.error().code != ENOENT && track.error().code != ENOTDIR)
            read.trackUnreadable = track.error().message;
        read.keystrokes = KeystrokeTrack::read(movie).value_or(KeystrokeTrack {});
        read.captions = CaptionTrack::read(movie);
        // The picture's size as shown, its rotation applied; none for an unreadable movie.
        if (auto info = platform::media::probeMovie(movie);
            info && info->naturalSize.width() >= 2 && info->naturalSize.height() >= 2)
            read.size = QSizeF(info->naturalSize);
        read.camera = QFileInfo(platform::files::sidecarPath(movie, QStringLiteral("camera.mov"))).isFile();
        return read;
    }).then(this, [self, promise](Read read) {
        if (!self) {
            promise->finish();
            return;
        }
        KivoPlayer4& p = *self;
        p.track_ = std::move(read.track);
        p.trackUnreadable_ = std::move(read.trackUnreadable);
        p.keystrokes_ = std::move(read.keystrokes);
        p.captions_ = std::move(read.captions);
        if (read.size) {
            p.sourceSize_ = *read.size;
            emit p.sourceSizeChanged();
        }
        if (auto opened = p.player_->setMovie(p.movieURL_); !opened)
            platform::log::write(QStringLiteral("Kivo: ") + opened.error());
        if (read.camera) {
            p.cameraPlayer_ = std::make_unique<MoviePlayer>(QStringLiteral("kivo.preview.cam"));
            if (!p.cameraPlayer_->setMovie(platform::files::sidecarPath(p.movieURL_, QStringLiteral("camera.mov"))))
                p.cameraPlayer_.reset();
            emit p.cameraFramesChanged();
        }
        p.retime();
        p.install(true).then(&p, [self, promise] {
            if (self) {
                self->seek(self->rawTime_);
                self->startObserving();
            }
            if (!promise->future().isFinished())
                promise->finish();
        });
    });
    return done;
}

void KivoPlayer4::play()
{
    const PlaybackRule::Start start = PlaybackRule::startTime(rawTime_, piece_, outputTime_, timeline_);
    // Starting over may stay at the same raw time in another piece: the clip that ended
    // there is not the one that starts there.
    if (std::abs(start.raw - rawTime_) > kStartMove || start.piece != piece_)
        seek(start.raw);
    piece_ = start.piece;
    setOutputTime(outputFor(rawTime_, piece_));
    setPlaying(true);
    stillGate_->set(false);
    if (aimingZoom_) {
        aimingZoom_.reset();
        scheduleRebuild(false);
    }
    step();
    if (isPlaying_)
        startSound();
}

void KivoPlayer4::pause()
{
    const bool wasPlaying = isPlaying_;
    setPlaying(false);
    stillGate_->set(true);
    stopSound();
    player_->setRate(0);
    if (cameraPlayer_)
        cameraPlayer_->setRate(0);
    if (wasPlaying) {
        const double now = player_->currentTime();
        seek(std::isfinite(now) ? now : rawTime_);
    }
}

void KivoPlayer4::seek(double raw)
{
    const bool sounding = sound_->isRunning();
    if (sounding)
        stopSound();
    seekTo(raw, SeekKind::exact);
    if (sounding && isPlaying_)
        startSound();
}

void KivoPlayer4::seekTo(double raw, SeekKind kind)
{
    const double t = cleaned(raw, duration_);
    setRawTime(t);
    piece_ = timeline_.pieceIndexContainingRaw(t);
    setOutputTime(timeline_.outputNearest(t));
    player_->seek(t, kind);
    if (cameraPlayer_)
        cameraPlayer_->seek(cameraTime(t), kind);
}

void KivoPlayer4::setCaptions(const CaptionTrack& track)
{
    update(track);
}

void KivoPlayer4::scheduleRebuild(bool asset)
{
    // Every coalesced request keeps its reason: a new movie asked for once is built even
    // when a request without one follows within the debounce.
    rebuildAsset_ = rebuildAsset_ || asset;
    rebuild_.start();
}

void KivoPlayer4::beginStaged(QSizeF pixels)
{
    const double w = pixels.width();
    const double h = pixels.height();
    if (!std::isfinite(w) || !std::isfinite(h) || w < 2 || h < 2)
        return;
    const double s = std::min(2560 / w, 1.0);
    stagedCanvas_ = QSizeF(std::max(2.0, 2 * std::round(w * s / 2)), std::max(2.0, 2 * std::round(h * s / 2)));
    seek(timeline_.pieces().empty() ? 0 : timeline_.pieces().front().rawStart);
    scheduleRebuild(false);
}

void KivoPlayer4::endStaged()
{
    if (!stagedCanvas_)
        return;
    stagedCanvas_.reset();
    scheduleRebuild(false);
}

void KivoPlayer4::update(const KivoEdits& edits)
{
    if (edits == edits_)
        return;
    const bool voices = edits.voiceovers != edits_.voiceovers;
    edits_ = edits;
    retime();
    scheduleRebuild(voices);
}

void KivoPlayer4::update(const CaptionTrack& captions)
{
    captions_ = captions;
    scheduleRebuild(false);
}

void KivoPlayer4::setAiming(std::optional<QUuid> zoom)
{
    const std::optional<QUuid> target = isPlaying_ ? std::nullopt : zoom;
    if (target == aimingZoom_)
        return;
    aimingZoom_ = target;
    scheduleRebuild(false);
}

void KivoPlayer4::setViewPixels(QSizeF pixels)
{
    const double w = pixels.width();
    const double h = pixels.height();
    if (!std::isfinite(w) || !std::isfinite(h) || w < 2 || h < 2)
        return;
    viewPixels_ = pixels;
    const QSizeF next = KivoCompositor::previewCanvas(previewShape(), pixels);
    if (canvas_.width() > 0
        && (std::abs(next.width() - canvas_.width()) > kCanvasChange * canvas_.width()
            || std::abs(next.height() - canvas_.height()) > kCanvasChange * canvas_.height()))
        scheduleRebuild(false);
}

std::optional<KivoPlayer4::StageCamera> KivoPlayer4::stageCamera() const
{
    if (!std::isfinite(rawTime_) || !drawing_)
        return std::nullopt;
    const KivoCompositor& c = *drawing_->renderer;
    const StageMoment moment = c.momentSource.moment(rawTime_, c.frameStep);
    const std::optional<QTransform> transform = c.stageTransform(moment, rawTime_);
    return StageCamera { transform ? *transform : c.renderer.geometry.zoomTransform(moment.zoom), drawing_->canvas };
}

platform::player::FrameStream* KivoPlayer4::cameraFrames() const
{
    return cameraPlayer_ ? cameraPlayer_->frames() : nullptr;
}

double KivoPlayer4::cameraTime(double raw) const
{
    // The renders place the camera movie by the recording's offset; so does the preview.
    const double offset = track_ && track_->cameraOffsetMS ? double(*track_->cameraOffsetMS) / 1000.0 : 0;
    return raw + offset;
}

KivoLook::Shape KivoPlayer4::previewShape() const
{
    const KivoLook::Shape shape = edits_.look.shape;
    if (shape == KivoLook::Shape::iPhone && !(track_ && track_->subjectKind == QStringLiteral("device")))
        return KivoLook::Shape::landscape;
    return shape;
}

void KivoPlayer4::tick(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    // Paused, the playhead moves only by seeks, which set both clocks and the piece. The
    // picture's clock stops at the last frame, short of an edit whose sound runs on, and it
    // cannot tell which of two clips sharing a raw time the playhead is parked in.
    if (!isPlaying_)
        return;
    setRawTime(cleaned(seconds, duration_));
    setOutputTime(outputFor(rawTime_, piece_));
    if (cameraPlayer_ && std::abs(cameraPlayer_->currentTime() - cameraTime(rawTime_)) > kCameraDriftSeconds)
        cameraPlayer_->seek(cameraTime(rawTime_));
    step();
}

void KivoPlayer4::step()
{
    const PlaybackRule::Decision decision = PlaybackRule::decide(rawTime_, piece_, timeline_);
    piece_ = decision.piece;
    switch (decision.action.kind()) {
    case PlaybackRule::Action::Kind::play: {
        if (!isPlaying_)
            return;
        const double r = decision.action.rate();
        // A clock held at a boundary goes on only when told, even at the same rate.
        if (player_->rate() != r || player_->isHeld())
            player_->setRate(r);
        if (cameraPlayer_ && cameraPlayer_->rate() != r)
            cameraPlayer_->setRate(r);
        return;
    }
    case PlaybackRule::Action::Kind::jump: {
        seekTo(decision.action.to(), SeekKind::continuing);
        piece_ = decision.piece;
        if (isPlaying_)
            step();
        return;
    }
    case PlaybackRule::Action::Kind::end: {
        pause();
        const auto& pieces = timeline_.pieces();
        const double e = pieces.empty() ? duration_ : pieces.back().rawEnd;
        if (std::abs(rawTime_ - e) > kParkSlack)
            seek(e);
        // Parked in the last clip, at the end of the edit, whichever clip shares its raw time.
        if (!pieces.empty()) {
            piece_ = int(pieces.size() - 1);
            setOutputTime(outputFor(rawTime_, piece_));
        }
        return;
    }
    }
}

void KivoPlayer4::pictureEnded()
{
    // A recording's length is its longest track's, and the sound often runs on a little past
    // the last frame: the picture's clock can end inside the piece being played, before the
    // piece does. That ends the piece as its own end would, so the edit goes on to its next
    // piece or parks at its end, where play() starts it over.
    const auto& pieces = timeline_.pieces();
    const double pictureEnd = player_->duration();
    if (!isPlaying_ || !piece_ || *piece_ < 0 || size_t(*piece_) >= pieces.size()
        || pictureEnd < pieces[size_t(*piece_)].rawStart || pictureEnd > pieces[size_t(*piece_)].rawEnd + kParkSlack) {
        pause();
        return;
    }
    setRawTime(pieces[size_t(*piece_)].rawEnd);
    step();
}

double KivoPlayer4::outputFor(double raw, std::optional<int> piece) const
{
    const auto& pieces = timeline_.pieces();
    if (piece && *piece >= 0 && size_t(*piece) < pieces.size()) {
        const ClipTimeline::Piece& p = pieces[size_t(*piece)];
        if (raw >= p.rawStart - kParkSlack && raw <= p.rawEnd + kParkSlack)
            return timeline_.output(raw, *piece);
    }
    return timeline_.outputNearest(raw);
}

void KivoPlayer4::retime()
{
    const EditPlan plan = KivoCompositor::planWearing(edits_.plan, edits_.look);
    timeline_ = ClipTimeline(plan, duration_);
    const auto& pieces = timeline_.pieces();
    // A piece parked at its very end still holds the playhead (the end of the edit).
    if (piece_) {
        const bool holds = *piece_ >= 0 && size_t(*piece_) < pieces.size()
            && pieces[size_t(*piece_)].rawStart <= rawTime_ && rawTime_ <= pieces[size_t(*piece_)].rawEnd;
        if (!holds)
            piece_ = timeline_.pieceIndexContainingRaw(rawTime_);
    }
    const double length = pieces.empty() ? 0 : pieces.back().outEnd;
    if (length != outputDuration_) {
        outputDuration_ = length;
        emit outputDurationChanged();
    }
    setOutputTime(outputFor(rawTime_, piece_));
    if (previewSound_)
        previewSound_->setPlan(plan, duration_);
    if (sound_->isRunning()) {
        // The sound follows the new timeline from where the picture is.
        stopSound();
        startSound();
    }
    watchClipEnds();
}

void KivoPlayer4::watchClipEnds()
{
    // Each piece's end is acted on 1 ms before it, whatever the phase of the tick; the edges
    // of sped-up stretches too, so a skip changes speed at its exact edge.
    std::vector<double> times;
    for (const ClipTimeline::Piece& piece : timeline_.pieces())
        times.push_back(std::max(piece.rawEnd - 0.001, 0.0));
    for (const TimeRemap::Step& step : timeline_.rates().steps()) {
        if (step.mode.isCut())
            continue;
        times.push_back(step.span.start);
        times.push_back(step.span.end);
    }
    player_->setBoundaryTimes(std::move(times));
}

void KivoPlayer4::startObserving()
{
    if (!observer_.isActive())
        observer_.start();
}

QFuture<void> KivoPlayer4::install(bool rebuildAsset)
{
    QPointer<KivoPlayer4> self(this);
    if (!rebuildAsset && previewSound_) {
        QFuture<void> applied = applyComposition();
        const quint64 generation = compositionGeneration_->load();
        return applied.then(this, [self, generation] {
            if (!self || generation != self->compositionGeneration_->load())
                return;
            if (!self->isPlaying_)
                self->seek(self->rawTime_);
            ++self->installedGeneration_;
            emit self->rebuilt();
        });
    }
    // A full rebuild overtaken by a newer one drops its result, so a stale preview never
    // replaces a fresh one.
    const quint64 generation = ++requestedGeneration_;
    const QString movie = movieURL_;
    const QList<Voiceover> voiceovers = edits_.voiceovers;
    const double duration = duration_;
    const EditPlan plan = KivoCompositor::planWearing(edits_.plan, edits_.look);
    return QtConcurrent::run([movie, voiceovers, duration, plan] {
        const PreviewAsset::Built built = PreviewAsset::make(movie, voiceovers, duration);
        return std::make_shared<PreviewSound>(built, plan, duration);
    }).then(this, [self, generation](std::shared_ptr<PreviewSound> sound) {
        if (!self || generation != self->requestedGeneration_)
            return QtFuture::makeReadyFuture();
        KivoPlayer4& p = *self;
        const bool sounding = p.sound_->isRunning();
        p.stopSound();
        p.previewSound_ = std::move(sound);
        // The plan may have changed while the sound was being opened.
        p.previewSound_->setPlan(KivoCompositor::planWearing(p.edits_.plan, p.edits_.look), p.duration_);
        return p.applyComposition().then(&p, [self, generation, sounding] {
            if (!self || generation != self->requestedGeneration_)
                return;
            KivoPlayer4& p = *self;
            p.seek(p.rawTime_);
            if (p.isPlaying_) {
                p.step();
                if (sounding || p.isPlaying_)
                    p.startSound();
            }
            ++p.installedGeneration_;
            emit p.rebuilt();
        });
    }).unwrap();
}

QFuture<void> KivoPlayer4::applyComposition()
{
    const quint64 generation = ++*compositionGeneration_;
    const std::shared_ptr<const std::atomic<quint64>> newest = compositionGeneration_;
    std::optional<CompositorRecipe> recipe = composition();
    if (!recipe) {
        player_->setComposition({});
        return QtFuture::makeReadyFuture();
    }
    const QSizeF render = stagedCanvas_.value_or(canvas_);
    std::shared_ptr<PreviewStillGate> gate = stillGate_;
    QPointer<KivoPlayer4> self(this);
    return QtConcurrent::run([recipe = std::move(*recipe), generation, newest] {
        using Made = std::pair<std::shared_ptr<const KivoCompositor>, std::shared_ptr<KivoCompositor>>;
        if (generation != newest->load())
            return Made();
        const std::shared_ptr<const KivoCompositor> compositor = recipe();
        // The render thread draws with a copy of its own: a renderer keeps scratch
        // pictures between frames.
        return std::pair(compositor, std::make_shared<KivoCompositor>(*compositor));
    }).then(this, [self, generation, render, gate](std::pair<std::shared_ptr<const KivoCompositor>, std::shared_ptr<KivoCompositor>> made) {
        if (!self || generation != self->compositionGeneration_->load() || !made.first)
            return;
        self->drawing_ = Drawing { std::move(made.first), render };
        std::shared_ptr<KivoCompositor> own = std::move(made.second);
        self->player_->setComposition([own, gate](const QImage& source, double t, bool) -> QImage {
            StageMoment moment = own->momentSource.moment(t, own->frameStep);
            // A paused preview shows a clean frame, without motion.
            if (gate->value())
                moment = moment.still();
            const std::optional<QTransform> transform = own->stageTransform(moment, t);
            return own->renderer.render(source, moment, transform).copy();
        });
    });
}

std::optional<KivoPlayer4::CompositorRecipe> KivoPlayer4::composition()
{
    if (!track_) {
        const QString consequence = QStringLiteral(", so the preview plays the recording without its look. Edits "
                                                   "still save; Share still works from the recording.");
        const QString file = CursorTrack::fileBeside(movieURL_);
        const QString name = QFileInfo(file).fileName();
        if (trackUnreadable_) {
            // The file's name and what is wrong with it, without the sentence around them.
            QString cause = *trackUnreadable_;
            if (const qsizetype at = cause.indexOf(file + QStringLiteral(": ")); at >= 0)
                cause = cause.mid(at + file.size() + 2);
            while (cause.endsWith(u'.'))
                cause.chop(1);
            setProblem(QStringLiteral("Kivo cannot read this kivo's pointer recording (") + name + QStringLiteral(": ")
                + cause + u')' + consequence);
        } else {
            setProblem(QStringLiteral("Kivo cannot find this kivo's pointer recording (") + name + u')' + consequence);
        }
        return std::nullopt;
    }
    const KivoLook::Shape shape = previewShape();
    const QSizeF fit = viewPixels_.width() >= 2 && viewPixels_.height() >= 2 ? viewPixels_ : sourceSize_;
    const QSizeF canvas = KivoCompositor::previewCanvas(shape, fit);
    const QSizeF render = stagedCanvas_.value_or(canvas);
    if (!(sourceSize_.width() > 0 && sourceSize_.height() > 0)) {
        setProblem(QStringLiteral("Kivo could not read the size of this recording's picture, so the preview plays "
                                  "it without its look. Close the kivo and open it again; if this stays, the movie "
                                  "file is damaged."));
        return std::nullopt;
    }
    setProblem(std::nullopt);
    canvas_ = canvas;
    const std::optional<QString> wallpaper = edits_.look.backdrop == KivoLook::Backdrop::desk
        ? StagingEngine::currentWallpaperURL()
        : std::optional<QString>();
    return [look = edits_.look, plan = edits_.plan.suspending(aimingZoom_), track = *track_, keystrokes = keystrokes_,
               captions = captions_, source = sourceSize_, render, duration = duration_, wallpaper] {
        return std::make_shared<const KivoCompositor>(
            look, plan, track, keystrokes, captions, source, render, duration, wallpaper);
    };
}

void KivoPlayer4::startSound()
{
    if (!previewSound_)
        return;
    std::shared_ptr<PreviewSound> sound = previewSound_;
    const ClipTimeline timeline = timeline_;
    MoviePlayer* picture = player_.get();
    platform::player::SoundOut* out = sound_.get();
    // The sound runs on in output time and keeps step with the picture's clock: it starts
    // where the picture is, ahead by what the server holds, and is put back when they part.
    auto position = std::make_shared<int64_t>(-1);
    std::shared_ptr<std::atomic<double>> offset = soundOffset_;
    sound_->start([sound, timeline, picture, out, position, offset](float* interleaved, int frames) {
        const double rate = platform::player::SoundOut::kSampleRate;
        const double heard = *position >= 0 ? double(*position) / rate - out->latencySeconds() : -1;
        const double shown = timeline.outputNearest(picture->currentTime());
        if (*position >= 0) {
            const double onShow = picture->shownTime();
            if (std::isfinite(onShow))
                offset->store(heard - timeline.outputNearest(onShow));
        }
        if (*position < 0 || std::abs(heard - shown) > kSoundDrift)
            *position = std::llround((shown + out->latencySeconds()) * rate);
        const std::vector<float> samples = sound->read(*position, frames);
        std::copy(samples.begin(), samples.end(), interleaved);
        *position += frames;
    });
}

void KivoPlayer4::stopSound()
{
    sound_->stop();
}

void KivoPlayer4::setRawTime(double raw)
{
    if (raw == rawTime_)
        return;
    rawTime_ = raw;
    emit rawTimeChanged();
}

void KivoPlayer4::setOutputTime(double output)
{
    if (output == outputTime_)
        return;
    outputTime_ = output;
    emit outputTimeChanged();
}

void KivoPlayer4::setProblem(std::optional<QString> problem)
{
    if (problem == problem_)
        return;
    problem_ = std::move(problem);
    emit problemChanged();
}

void KivoPlayer4::setPlaying(bool playing)
{
    if (playing == isPlaying_)
        return;
    isPlaying_ = playing;
    emit isPlayingChanged();
}

} // namespace Surfaces
