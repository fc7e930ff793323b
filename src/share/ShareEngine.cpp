#include "share/ShareEngine.h"

#include "captions/values/CaptionTrack.h"
#include "capture/CursorTrack.h"
#include "capture/KeystrokeTrack.h"
#include "edit/TimeRemap.h"
#include "edit/Voiceover.h"
#include "library/ScopedPathMemory.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/FolderCare.h"
#include "platform/media/MovieProbe.h"
#include "share/FrameSink.h"
#include "share/ShareFrameLoop.h"
#include "share/ShareOptions.h"
#include "share/ShareRenderRun.h"
#include "stage/KivoCompositor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace
{

// "%.1f" with a decimal point whatever the locale.
QString oneDecimal(double value)
{
    return QString::number(std::isfinite(value) ? value : 0, 'f', 1);
}

// The files layer's errors are whole sentences; inside parentheses they lose their full stop.
QString inParentheses(QString message)
{
    if (message.endsWith(u'.'))
        message.chop(1);
    return message;
}

qint64 fileBytes(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() ? std::max<qint64>(info.size(), 0) : 0;
}

bool sameFolder(const QString& a, const QString& b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

QString writeTitle(const QString& fileName)
{
    return QStringLiteral("Writing \u201C") + fileName + QStringLiteral("\u201D");
}

} // namespace

// One share under way: what was asked and what the run found out so far.
struct ShareEngine::Run {
    ShareKivo kivo;
    ShareKind kind = ShareKind::video;
    ShareQuality quality = ShareQuality::p1080;
    ShareDestination destination = ShareDestination::copy();
    QString folder;
    QString where;
    QString finalURL;
    QString partialURL;
    double rawDuration = 0;
    int64_t estimate = 0;
    QSizeF canvas;
    Done done;
};

ShareEngine::ShareEngine(Environment environment, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , stopFlag_(std::make_shared<ShareRender::StopFlag>())
    , self_(std::make_shared<QPointer<ShareEngine>>(this))
{
}

ShareEngine::~ShareEngine()
{
    *self_ = nullptr;
    if (current_) {
        // The render and the copy end on their own; nothing of them is kept.
        stopFlag_->stop();
        sharing().remove(current_->kivo.name);
        if (!current_->partialURL.isEmpty())
            ShareRender::removePartial(current_->partialURL);
        auto done = std::move(current_->done);
        current_.reset();
        if (done)
            done(ShareOutcome::stopped());
    }
}

QSet<QString>& ShareEngine::sharing()
{
    static QSet<QString> names;
    return names;
}

QString ShareEngine::fileExtension(ShareKind kind)
{
    switch (kind) {
    case ShareKind::video:
        return QStringLiteral("mp4");
    case ShareKind::gif:
        return QStringLiteral("gif");
    case ShareKind::original:
        return QStringLiteral("mov");
    }
    return QStringLiteral("mp4");
}

QString ShareEngine::outputName(const QString& kivoName)
{
    QString kept;
    for (const QChar c : kivoName) {
        if (c != u'/' && c != u':' && c.category() != QChar::Other_Control)
            kept += c;
    }
    return Voiceover::safeFileName(kept).value_or(QStringLiteral("Kivo"));
}

void ShareEngine::publishProgress(const ShareProgress& progress)
{
    progress_ = progress;
    emit progressChanged();
}

void ShareEngine::setRunning(bool running)
{
    if (isRunning_ == running)
        return;
    isRunning_ = running;
    emit isRunningChanged();
}

QFuture<ShareOutcome> ShareEngine::share(
    const ShareKivo& kivo, ShareKind kind, ShareQuality quality, const ShareDestination& destination)
{
    if (isRunning_)
        return QtFuture::makeReadyFuture(ShareOutcome::failed(alreadySharing));
    if (sharing().contains(kivo.name))
        return QtFuture::makeReadyFuture(finish(ShareOutcome::failed(alreadySharing)));

    setRunning(true);
    outcome_.reset();
    emit outcomeChanged();
    stopFlag_ = std::make_shared<ShareRender::StopFlag>();
    zoomStartFrames_.reset();
    expectedFrames_ = 0;
    publishProgress(ShareProgress {});

    auto promise = std::make_shared<QPromise<ShareOutcome>>();
    promise->start();
    QFuture<ShareOutcome> future = promise->future();

    auto current = std::make_shared<Run>();
    current->kivo = kivo;
    current->kind = kind;
    current->quality = quality;
    current->destination = destination;
    const QString name = kivo.name;
    sharing().insert(name);
    current->done = [this, promise, name](const ShareOutcome& outcome) {
        const ShareOutcome result = *self_ ? finish(outcome) : outcome;
        // Holds this closure's run until it returns.
        const std::shared_ptr<Run> ended = std::move(current_);
        sharing().remove(name);
        promise->addResult(result);
        promise->finish();
    };
    current_ = current;
    run(current);
    return future;
}

void ShareEngine::run(std::shared_ptr<Run> run)
{
    const ShareKivo& kivo = run->kivo;
    const bool copy = run->destination.kind() == ShareDestination::Kind::copy;
    if (copy) {
        run->folder = environment_.copiesFolder ? environment_.copiesFolder() : defaultCopiesFolder();
        if (!run->folder.isEmpty())
            sweepOldCopies(run->folder, QDateTime::currentDateTimeUtc());
    } else {
        run->folder = run->destination.folder();
    }
    run->where = copy ? QStringLiteral("for the clipboard") : place(run->folder);

    const auto made = run->folder.isEmpty() ? platform::files::Result<void>(std::unexpected(platform::files::FileError {
                          ENOENT, QStringLiteral("none could be made that only this user can open") }))
                                            : platform::files::makeFolder(run->folder);
    if (!made) {
        const QString where
            = copy && run->folder.isEmpty() ? QStringLiteral("a folder of its own for the copies") : run->folder;
        run->done(ShareOutcome::failed(QStringLiteral("Kivo could not use ") + where + QStringLiteral(" (")
            + inParentheses(made.error().message) + QStringLiteral("). ")
            + QStringLiteral("Pick another folder with Saves to, then share again. Nothing was saved.")));
        return;
    }
    sweepStalePartials(run->folder, QDateTime::currentDateTimeUtc());

    const QString fileName = outputName(kivo.name) + u'.' + fileExtension(run->kind);
    run->finalURL = uniqueURL(QDir(run->folder).filePath(fileName));
    run->partialURL = partialURL(run->finalURL);
    const QString finalName = QFileInfo(run->finalURL).fileName();
    if (!sameFolder(QFileInfo(run->finalURL).absolutePath(), run->folder)) {
        run->done(ShareOutcome::failed(QStringLiteral("The finished file could not be named ") + finalName
            + QStringLiteral(" (it would not be inside ") + run->folder
            + QStringLiteral("). Nothing was saved; share again.")));
        return;
    }

    const QString movieName = QFileInfo(kivo.movieURL).fileName();
    if (!QFileInfo(kivo.movieURL).isFile()) {
        ShareRender::removePartial(run->partialURL);
        run->done(ShareOutcome::failed(movieName + QStringLiteral(" is no longer in the kivo's folder, so there ")
            + QStringLiteral(
                "is nothing to share. If it was moved in a file manager, put it back, then share again.")));
        return;
    }

    const auto probed = platform::media::probeMovie(kivo.movieURL);
    double rawDuration = probed ? probed->durationSeconds : 0;
    if (!std::isfinite(rawDuration) || rawDuration < 0)
        rawDuration = 0;
    run->rawDuration = rawDuration;
    std::optional<QSizeF> natural;
    if (probed && probed->naturalSize.width() >= 2 && probed->naturalSize.height() >= 2)
        natural = QSizeF(probed->naturalSize);
    const bool hasKivoSound = probed && probed->audioTrackCount() > 0;
    run->estimate = estimate(kivo, run->kind, run->quality, rawDuration, kivo.isFinished() ? natural : std::nullopt);

    if (run->kind == ShareKind::original) {
        copyOriginal(run);
        return;
    }

    // Reading the kivo and laying out its look takes seconds for a large canvas: it happens
    // away from the main thread, so the sheet shows the export from the moment it starts,
    // reading first.
    ShareProgress reading;
    reading.stages = { ShareStage { ShareStage::ID::read, QStringLiteral("Reading the kivo"),
        oneDecimal(rawDuration) + QStringLiteral(" s recorded"), ShareStage::State::now, false } };
    publishProgress(reading);
    const std::optional<QString> wallpaper
        = environment_.wallpaperURL ? environment_.wallpaperURL() : std::optional<QString>();
    using Built = std::expected<JobAndStages, ShareOutcome>;
    QtConcurrent::run([kivo, kind = run->kind, quality = run->quality, rawDuration, natural, hasKivoSound,
                          partial = run->partialURL, finalName, where = run->where, wallpaper]() -> Built {
        try {
            return buildJob(
                kivo, kind, quality, rawDuration, natural, hasKivoSound, partial, finalName, where, wallpaper);
        } catch (const ShareRender::Failure& failure) {
            return std::unexpected(ShareOutcome::failed(failure.errorDescription()));
        } catch (const std::exception& error) {
            // Anything else must still end the share, or the kivo stays "being shared".
            return std::unexpected(ShareOutcome::failed(QString::fromLocal8Bit(error.what())));
        }
    }).then(this, [this, run, stop = stopFlag_](Built built) {
        if (!built || stop->isStopped()) {
            ShareRender::removePartial(run->partialURL);
            run->done(built ? ShareOutcome::stopped() : built.error());
            return;
        }
        run->canvas = built->job.canvas;
        expectedFrames_ = built->expectedFrames;
        zoomStartFrames_ = built->zoomStarts;
        ShareProgress progress;
        progress.stages = std::move(built->stages);
        progress_ = progress;
        setStage(ShareStage::ID::read, ShareStage::State::done);
        setStage(ShareStage::ID::edit, ShareStage::State::done);
        setStage(ShareStage::ID::frames, ShareStage::State::now);
        progress_.footline = renderFootline(0, 0, expectedFrames_);
        emit progressChanged();
        render(run, std::move(built->job));
    });
}

void ShareEngine::render(std::shared_ptr<Run> run, ShareRender::Job job)
{
    const auto self = self_;
    ShareRender::ProgressHandler handler = [self](const ShareRender::Progress& report) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, report] {
                if (ShareEngine* engine = *self)
                    engine->apply(report);
            },
            Qt::QueuedConnection);
    };
    const auto stop = stopFlag_;
    ShareRender::run(job, stop, handler).then(this, [this, run, stop](const ShareRender::Outcome& result) {
        if (!result) {
            ShareRender::removePartial(run->partialURL);
            run->done(result.error().kind() == ShareRender::Failure::Kind::stopped
                    ? ShareOutcome::stopped()
                    : ShareOutcome::failed(result.error().errorDescription()));
            return;
        }
        if (stop->isStopped()) {
            ShareRender::removePartial(run->partialURL);
            run->done(ShareOutcome::stopped());
            return;
        }
        const int frames = result->frames;
        setStage(ShareStage::ID::frames, ShareStage::State::done, count(frames) + QStringLiteral(" frames"),
            framesTitle(zoomStartFrames_, frames, true));
        finishCaptionsStage();
        setStage(ShareStage::ID::write, ShareStage::State::now);
        emit progressChanged();
        const QString finalName = QFileInfo(run->finalURL).fileName();
        if (const auto moved = platform::files::moveNoReplace(run->partialURL, run->finalURL); !moved) {
            ShareRender::removePartial(run->partialURL);
            run->done(ShareOutcome::failed(QStringLiteral("The finished file could not be named ") + finalName
                + QStringLiteral(" (") + inParentheses(moved.error().message)
                + QStringLiteral("). Nothing was saved; share again.")));
            return;
        }
        setStage(ShareStage::ID::write, ShareStage::State::done);
        emit progressChanged();
        finishShare(run, kindFormat(run->kind, run->canvas), true);
    });
}

void ShareEngine::copyOriginal(std::shared_ptr<Run> run)
{
    ShareProgress progress;
    progress.stages = {
        ShareStage { ShareStage::ID::copyOriginal, QStringLiteral("Copying the original kivo"),
            oneDecimal(run->rawDuration) + QStringLiteral(" s, as recorded"), ShareStage::State::now, false },
        ShareStage { ShareStage::ID::write, writeTitle(QFileInfo(run->finalURL).fileName()), run->where,
            ShareStage::State::waiting, false },
    };
    progress.footline = QStringLiteral("Copying the original kivo");
    publishProgress(progress);

    const QString from = run->kivo.movieURL;
    const QString partial = run->partialURL;
    const auto stop = stopFlag_;
    QtConcurrent::run([from, partial] {
        return platform::files::copyExclusive(from, partial);
    }).then(this, [this, run, stop](const platform::files::Result<void>& copied) {
        // The partial name never outlives the copy, whatever the outcome.
        const auto done = [run](const ShareOutcome& outcome) {
            ShareRender::removePartial(run->partialURL);
            run->done(outcome);
        };
        if (!copied) {
            done(ShareOutcome::failed(QStringLiteral("The original kivo could not be copied (")
                + inParentheses(copied.error().message) + QStringLiteral("). ")
                + QStringLiteral("Check there is free space where it saves, then share again. Nothing was saved.")));
            return;
        }
        if (stop->isStopped()) {
            done(ShareOutcome::stopped());
            return;
        }
        setStage(ShareStage::ID::copyOriginal, ShareStage::State::done);
        setStage(ShareStage::ID::write, ShareStage::State::now);
        emit progressChanged();
        const QString finalName = QFileInfo(run->finalURL).fileName();
        if (const auto moved = platform::files::moveNoReplace(run->partialURL, run->finalURL); !moved) {
            done(ShareOutcome::failed(QStringLiteral("The copy could not be named ") + finalName + QStringLiteral(" (")
                + inParentheses(moved.error().message) + QStringLiteral("). Nothing was saved; share again.")));
            return;
        }
        setStage(ShareStage::ID::write, ShareStage::State::done);
        emit progressChanged();
        finishShare(run, QStringLiteral("original \u00B7 mov"), false);
    });
}

void ShareEngine::finishShare(std::shared_ptr<Run> run, const QString& format, bool mayKeep)
{
    const bool copy = run->destination.kind() == ShareDestination::Kind::copy;
    const int64_t bytes = fileBytes(run->finalURL);
    if (copy) {
        if (environment_.copyToClipboard)
            environment_.copyToClipboard(run->finalURL);
    } else {
        ScopedPathMemory memory(ScopedPathMemory::Mode::pathOnly, platform::Defaults::standard());
        memory.remember(run->folder, destinationKey);
    }
    if (environment_.didShare)
        environment_.didShare(run->finalURL, format, run->kivo.name);

    const auto complete = [this, run, bytes, copy](bool originalRemoved, std::optional<QString> note) {
        progress_.fraction = 1.0;
        progress_.footline = (copy ? QStringLiteral("Copied") : QStringLiteral("Saved")) + QStringLiteral(" \u00B7 ")
            + ShareOptions::formatBytes(bytes) + QStringLiteral(" (estimated ")
            + ShareOptions::formatBytes(run->estimate) + u')';
        if (copy)
            progress_.footline += QStringLiteral(". Paste it into a chat or an email.");
        emit progressChanged();
        const ShareOutcome outcome
            = ShareOutcome::finished(run->finalURL, bytes, run->estimate, originalRemoved, std::move(note));
        ShareRender::removePartial(run->partialURL);
        run->done(outcome);
    };

    const auto keeps = [this] { return environment_.keepOriginal ? environment_.keepOriginal() : true; };
    if (!(mayKeep && run->kind == ShareKind::video && !run->kivo.isFinished() && !keeps())) {
        complete(false, std::nullopt);
        return;
    }
    // A whole movie is copied: away from the main thread.
    const QString finished = run->finalURL;
    const QString raw = run->kivo.movieURL;
    QtConcurrent::run([finished, raw] {
        return keepAsLastShare(finished, raw);
    }).then(this, [this, run, complete](const std::expected<void, QString>& kept) {
        if (!kept) {
            complete(false,
                QStringLiteral("Your original recording was kept, because this share could not be kept beside it ")
                    + QStringLiteral("(") + inParentheses(kept.error()) + QStringLiteral("). Nothing is lost."));
            return;
        }
        if (environment_.removeOriginal)
            environment_.removeOriginal(run->kivo.movieURL);
        complete(true, std::nullopt);
    });
}

void ShareEngine::apply(const ShareRender::Progress& report)
{
    if (!isRunning_)
        return;
    const double fraction = std::min(report.fraction, report.finishing ? 0.99 : 0.98);
    const QString title = framesTitle(zoomStartFrames_, report.framesDone, report.finishing);
    if (report.finishing) {
        setStage(ShareStage::ID::frames, ShareStage::State::done, count(report.framesDone) + QStringLiteral(" frames"),
            title);
        finishCaptionsStage();
        setStage(ShareStage::ID::write, ShareStage::State::now);
        progress_.footline = QStringLiteral("Writing the file");
    } else {
        setStage(ShareStage::ID::frames, ShareStage::State::now,
            QStringLiteral("frame ") + count(report.framesDone) + QStringLiteral(" of ") + count(report.framesTotal),
            title);
        progress_.footline = renderFootline(fraction, report.framesDone, report.framesTotal);
    }
    progress_.fraction = fraction;
    progress_.framesDone = report.framesDone;
    progress_.framesTotal = report.framesTotal;
    emit progressChanged();
}

void ShareEngine::finishCaptionsStage()
{
    for (const ShareStage& stage : progress_.stages) {
        if (stage.id == ShareStage::ID::captions) {
            setStage(ShareStage::ID::captions, stage.skips ? ShareStage::State::skipped : ShareStage::State::done);
            return;
        }
    }
}

void ShareEngine::setStage(ShareStage::ID id, ShareStage::State state, const std::optional<QString>& detail,
    const std::optional<QString>& title)
{
    for (ShareStage& stage : progress_.stages) {
        if (stage.id != id)
            continue;
        stage.state = state;
        if (detail)
            stage.detail = *detail;
        if (title)
            stage.title = *title;
        return;
    }
}

ShareOutcome ShareEngine::finish(const ShareOutcome& outcome)
{
    outcome_ = outcome;
    setRunning(false);
    switch (outcome.kind()) {
    case ShareOutcome::Kind::failed:
        for (ShareStage& stage : progress_.stages) {
            if (stage.state == ShareStage::State::now)
                stage.state = ShareStage::State::failed;
        }
        progress_.footline = outcome.sentence();
        break;
    case ShareOutcome::Kind::stopped:
        progress_.fraction = 0;
        for (ShareStage& stage : progress_.stages) {
            if (stage.state == ShareStage::State::now)
                stage.state = ShareStage::State::waiting;
        }
        progress_.footline = QStringLiteral("Stopped. Nothing was saved.");
        break;
    case ShareOutcome::Kind::finished:
        break;
    }
    emit progressChanged();
    emit outcomeChanged();
    return outcome;
}

ShareEngine::JobAndStages ShareEngine::buildJob(const ShareKivo& kivo, ShareKind kind, ShareQuality quality,
    double rawDuration, std::optional<QSizeF> natural, bool hasKivoSound, const QString& partial,
    const QString& fileName, const QString& where, const std::optional<QString>& wallpaper)
{
    const QString movieName = QFileInfo(kivo.movieURL).fileName();
    if (!natural)
        throw ShareRender::Failure::unreadable(movieName + QStringLiteral(" has no picture in it"));
    const bool gif = kind == ShareKind::gif;
    const double S = shortEdge(quality);
    const double fps = gif ? 12 : 60;

    ShareRender::Job job;
    job.movieURL = kivo.movieURL;
    job.rawDuration = rawDuration;
    job.fps = fps;
    job.partialURL = partial;

    ShareStage edit { ShareStage::ID::edit, {}, {}, ShareStage::State::waiting, false };
    int burnedLines = 0;
    if (kivo.isFinished()) {
        const QSizeF canvas = finishedCanvas(*natural, gif ? S * 0.6 : S);
        job.canvas = canvas;
        job.plan = EditPlan {};
        const QSize size = canvas.toSize();
        const double sx = canvas.width() / natural->width();
        const double sy = canvas.height() / natural->height();
        job.draw = [size, sx, sy](const std::optional<QImage>& screen, double, const std::optional<QImage>&) {
            QImage frame(size, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::black);
            if (screen && !screen->isNull()) {
                QPainter painter(&frame);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(QRectF(0, 0, screen->width() * sx, screen->height() * sy), *screen);
            }
            return frame;
        };
        job.makeDraw = [draw = job.draw] { return draw; };
        if (!gif && hasKivoSound) {
            ShareRender::Audio audio;
            audio.plan = ShareAudioPlan(job.plan, rawDuration, {}, true, 48000);
            audio.kivoSoundURL = kivo.movieURL;
            job.audio = std::move(audio);
        }
        edit.title = QStringLiteral("Sharing its last render as it plays");
        edit.detail = oneDecimal(rawDuration) + QStringLiteral(" s");
    } else {
        const KivoEdits& edits = *kivo.edits;
        CursorTrack track;
        if (auto read = CursorTrack::read(kivo.movieURL)) {
            track = std::move(*read);
        } else {
            track.displayWidth = natural->width();
            track.displayHeight = natural->height();
        }
        const KeystrokeTrack keys = KeystrokeTrack::read(kivo.movieURL).value_or(KeystrokeTrack {});
        const CaptionTrack captions = CaptionTrack::read(kivo.movieURL);
        const KivoLook look = edits.look.fitted(track.subjectKind == QStringLiteral("device"), !captions.lines.empty());
        const double edge = std::max(2 * std::floor(S * (gif ? 0.6 : 1.0) / 2), 2.0);
        const QSizeF canvas = KivoCompositor::canvasFor(look.shape, edge);
        auto compositor = std::make_shared<KivoCompositor>(
            look, edits.plan, track, keys, captions, *natural, canvas, rawDuration, wallpaper);
        job.canvas = compositor->canvas;
        job.plan = compositor->plan;
        burnedLines = compositor->look.captions ? int(captions.lines.size()) : 0;
        if (track.cameraOffsetMS && compositor->renderer.showsCameraBubble)
            job.camera
                = ShareRender::Camera { platform::files::sidecarPath(kivo.movieURL, QStringLiteral("camera.mov")),
                      double(*track.cameraOffsetMS) / 1000.0 };
        // Without camera pictures the bubble never shows; the pictures drawn for it are let go.
        if (!job.camera)
            compositor->renderer.showsCameraBubble = false;
        compositor->settle();
        job.draw = [compositor](const std::optional<QImage>& screen, double t, const std::optional<QImage>& camera) {
            return compositor->frame(t, screen.value_or(QImage()), camera.value_or(QImage())).copy();
        };
        // Each drawing thread draws with a copy: a compositor keeps its canvas between frames.
        job.makeDecodedDraw = drawsWith(compositor);
        job.sameDrawing = drawsAlike(compositor);
        if (!gif) {
            std::map<int, ShareRender::VoiceFile> voices;
            std::vector<ShareAudioPlan::VoiceInput> inputs;
            for (qsizetype i = 0; i < edits.voiceovers.size(); ++i) {
                const Voiceover& voiceover = edits.voiceovers[i];
                const QString label = QStringLiteral("The voiceover at ") + ShareOptions::clock(voiceover.start);
                // The name comes from the edits file: only the name the naming rule gives
                // this kivo is opened, so it cannot reach another file.
                const std::optional<QString> path = voiceover.audioPath(kivo.movieURL);
                if (!path || !QFileInfo(*path).isFile())
                    throw ShareRender::Failure::unreadable(label + QStringLiteral(" is missing its sound file (")
                        + voiceover.file + QStringLiteral("). Put the file back in the kivo's ")
                        + QStringLiteral("folder, or delete that voiceover in the editor"));
                voices[int(i)] = ShareRender::VoiceFile { *path, label };
                inputs.push_back({ voiceover.start, voiceover.duration, voiceover.micUnder });
            }
            if (hasKivoSound || !voices.empty()) {
                ShareRender::Audio audio;
                audio.plan = ShareAudioPlan(job.plan, rawDuration, inputs, true, 48000);
                if (hasKivoSound)
                    audio.kivoSoundURL = kivo.movieURL;
                audio.voiceovers = std::move(voices);
                job.audio = std::move(audio);
            }
        }
        edit.title = editTitle(compositor->plan, compositor->look);
        edit.detail
            = oneDecimal(TimeRemap(job.plan.steps(rawDuration)).output(rawDuration)) + QStringLiteral(" s to render");
    }

    JobAndStages result;
    result.expectedFrames = ShareRender::expectedFrames(job.plan, rawDuration, 60, fps);
    if (!kivo.isFinished())
        result.zoomStarts = zoomStartFrames(job.plan, rawDuration, fps);
    job.output = gif ? ShareRender::Output::gif() : ShareRender::Output::video(int(bitRate(job.canvas)));

    result.job = std::move(job);
    result.stages = {
        ShareStage { ShareStage::ID::read, QStringLiteral("Reading the kivo"),
            oneDecimal(rawDuration) + QStringLiteral(" s recorded"), ShareStage::State::waiting, false },
        edit,
        ShareStage { ShareStage::ID::frames, framesTitle(result.zoomStarts, 0, false),
            QStringLiteral("frame 0 of ") + count(result.expectedFrames), ShareStage::State::waiting, false },
        captionsStage(burnedLines),
        ShareStage { ShareStage::ID::write, writeTitle(fileName), where, ShareStage::State::waiting, false },
    };
    return result;
}

ShareRender::MakeDecodedDraw ShareEngine::drawsWith(std::shared_ptr<const KivoCompositor> compositor)
{
    // The screen picture is made straight inside the card's repeated edges: the frames
    // in flight hold only the decoder's pictures.
    return [compositor]() -> ShareRender::DecodedDraw {
        return [own = *compositor](const std::optional<QImage>& screen, const platform::media::DecodedPicture& decoded,
                   platform::media::PictureUnpacker& unpacker, double t, const std::optional<QImage>& camera) mutable {
            if (decoded.isNull())
                return own.frame(t, screen.value_or(QImage()), camera.value_or(QImage()));
            const StagePicture picture { decoded.size(), decoded.opaque(),
                [&](QImage& into, QPoint at) { return unpacker.unpackInto(decoded, into, at); },
                [&] { return unpacker.unpack(decoded); } };
            return own.frame(t, picture, camera.value_or(QImage()));
        };
    };
}

namespace
{

// Every field of the moment the renderer reads, so two moments that pass draw the same
// frame from the same pictures. The camera picture is left out: the frame loop compares it.
bool drawnAlike(const StageMoment& a, const StageMoment& b)
{
    // A field added to the moment must be weighed here.
    static_assert(sizeof(StageMoment) == 272);
    return a.zoom == b.zoom && a.zoomVelocity == b.zoomVelocity && a.cursor == b.cursor && a.touch == b.touch
        && a.clicks == b.clicks && a.masks == b.masks && a.keycaps == b.keycaps
        && (a.keycaps.empty() || a.keycapTime == b.keycapTime) && a.caption == b.caption
        && a.transition == b.transition;
}

} // namespace

ShareRender::SameDrawing ShareEngine::drawsAlike(std::shared_ptr<const KivoCompositor> compositor)
{
    struct Seen {
        double t = 0;
        StageMoment moment;
        std::optional<QTransform> transform;
    };
    // The later time's moment is kept: the next call mostly asks about it again.
    return [compositor, kept = std::optional<Seen>()](double earlier, double later) mutable {
        const auto seen = [&](double t) {
            Seen s { t, compositor->momentSource.moment(t, compositor->frameStep), std::nullopt };
            s.transform = compositor->stageTransform(s.moment, t);
            return s;
        };
        Seen before = kept && kept->t == earlier ? std::move(*kept) : seen(earlier);
        kept = seen(later);
        return drawnAlike(before.moment, kept->moment) && before.transform == kept->transform;
    };
}
