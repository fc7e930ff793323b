#include "library/KivoThumbs.h"

#include "captions/values/CaptionTrack.h"
#include "stage/KivoCompositor.h"

#include "capture/CursorTrack.h"
#include "edit/ClipTimeline.h"
#include "library/KivoSidecars.h"
#include "library/folders/KivosFolderPause.h"
#include "platform/files/Files.h"
#include "platform/image/Heic.h"
#include "platform/media/MovieReader.h"
#include "platform/text/Clock.h"
#include "platform/text/SystemError.h"

#include <QFileInfo>
#include <QPainter>
#include <QUuid>

#include <cerrno>
#include <cmath>

namespace KivoThumbs
{

namespace
{

QString fileName(const QString& movie)
{
    return QFileInfo(movie).fileName();
}

Failure drawFailure(const QString& movie, const QString& what)
{
    return Failure { QStringLiteral("Thumbnails for %1 could not be drawn: %2").arg(fileName(movie), what) };
}

std::optional<QDateTime> modified(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return std::nullopt;
    return info.lastModified();
}

} // namespace

Stage Stage::look()
{
    Stage stage;
    stage.plan = [](const KivoEdits& edits) {
        EditPlan plan = KivoCompositor::planWearing(edits.plan, edits.look);
        plan.zooms.clear();
        return plan;
    };
    return stage;
}

Stage Stage::plain()
{
    Stage stage = look();
    stage.dress = [](const QImage& frame, double, QSize canvas, const KivoEdits&) {
        QImage picture(canvas, QImage::Format_RGBA8888);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSize fitted = frame.size().scaled(canvas, Qt::KeepAspectRatio);
        painter.drawImage(
            QRect(QPoint((canvas.width() - fitted.width()) / 2, (canvas.height() - fitted.height()) / 2), fitted),
            frame);
        return picture;
    };
    return stage;
}

QString path(const QString& movie)
{
    return platform::files::sidecarPath(movie, QStringLiteral("thumbs.heic"));
}

Times times(const EditPlan& plan, double rawDuration)
{
    Times result;
    if (!std::isfinite(rawDuration) || rawDuration <= 0) {
        result.strip = QList<double>(stripCount, 0.0);
        return result;
    }
    const ClipTimeline timeline(plan, rawDuration);
    const double length = timeline.duration();
    const auto rawAt
        = [&](double output) { return std::clamp(timeline.raw(std::clamp(output, 0.0, length)), 0.0, rawDuration); };
    for (int i = 0; i < stripCount; ++i)
        result.strip.append(rawAt((i + 0.5) * length / stripCount));
    result.poster = rawAt(0.45 * length);
    return result;
}

QSize canvas(const KivoLook& fitted)
{
    double aspect = 16.0 / 9.0;
    switch (fitted.shape) {
    case KivoLook::Shape::landscape:
        break;
    case KivoLook::Shape::vertical:
    case KivoLook::Shape::iPhone:
        aspect = 9.0 / 16.0;
        break;
    case KivoLook::Shape::square:
        aspect = 1;
        break;
    }
    return QSize(width, std::max(2, 2 * int(std::floor(240 / aspect))));
}

Failure unreadableFrame(const QString& movie, double seconds, const QString& error)
{
    return drawFailure(movie,
        QStringLiteral("a frame at %1 could not be read (%2). The kivo itself is untouched.")
            .arg(platform::text::clock(seconds), error));
}

std::expected<QList<QImage>, Failure> draw(const QString& movie, const KivoEdits& edits,
    const std::optional<QString>& wallpaper, bool posterOnly, const Stage& stage)
{
    auto reader = platform::media::MovieReader::open(movie);
    if (!reader)
        return std::unexpected(drawFailure(movie,
            QStringLiteral("the recording could not be read (%1). The kivo itself is untouched.")
                .arg(reader.error().message)));
    const double duration = (*reader)->info().durationSeconds;
    if (!std::isfinite(duration) || duration <= 0)
        return std::unexpected(drawFailure(
            movie, QStringLiteral("the recording has no length yet. They are drawn again once it is finished.")));

    const auto track = CursorTrack::read(movie);
    const KeystrokeTrack keys = KeystrokeTrack::read(movie).value_or(KeystrokeTrack {});
    const CaptionTrack captions = CaptionTrack::read(movie);
    const bool isPhoneKivo = track && track->subjectKind == QStringLiteral("device");
    const QSize size = canvas(edits.look.fitted(isPhoneKivo, !captions.lines.empty()));
    std::optional<KivoCompositor> compositor;

    const Times at = times(stage.plan(edits), duration);
    QList<double> wanted { at.poster };
    if (!posterOnly)
        wanted.append(at.strip);

    QList<QImage> images;
    for (const double t : wanted) {
        // A recording shorter than the time asked for shows its last frame.
        const double fetch = std::min(std::max(duration - 0.01, 0.0), t);
        std::optional<QImage> frame;
        QString problem = QStringLiteral("no frame");
        if (const auto seek
            = (*reader)->setVideoRange(platform::media::MediaTimeRange::fromSeconds(fetch, duration, 600));
            !seek) {
            problem = seek.error().message;
        } else if (const auto next = (*reader)->nextVideoFrame(); !next) {
            problem = next.error().message;
        } else if (*next) {
            frame = (*next)->image;
        }
        if (!frame || frame->isNull())
            return std::unexpected(unreadableFrame(movie, t, problem));
        if (!stage.dress && !compositor) {
            // Without a pointer track, a still track the size of the picture.
            CursorTrack pointer;
            if (track) {
                pointer = *track;
            } else {
                pointer.displayWidth = frame->width();
                pointer.displayHeight = frame->height();
            }
            EditPlan plan = edits.plan;
            plan.zooms.clear();
            compositor.emplace(
                edits.look, plan, pointer, keys, captions, QSizeF(frame->size()), QSizeF(size), duration, wallpaper);
        }
        const QImage picture = (stage.dress ? stage.dress(*frame, t, size, edits) : compositor->frame(t, *frame))
                                   .convertToFormat(QImage::Format_RGBA8888);
        if (picture.isNull() || picture.size() != size)
            return std::unexpected(
                drawFailure(movie, QStringLiteral("a frame could not be rendered. The kivo itself is untouched.")));
        images.append(picture);
    }
    return images;
}

std::expected<QImage, Failure> poster(
    const QString& movie, const KivoEdits& edits, const std::optional<QString>& wallpaper, const Stage& stage)
{
    const auto drawn = draw(movie, edits, wallpaper, true, stage);
    if (!drawn)
        return std::unexpected(drawn.error());
    if (drawn->isEmpty())
        return std::unexpected(
            Failure { QStringLiteral("The poster for %1 could not be drawn. The kivo itself is untouched.")
                          .arg(fileName(movie)) });
    return drawn->first();
}

std::expected<QString, Failure> store(const QList<QImage>& images, const QString& movie)
{
    const QString target = path(movie);
    const QString folder = QFileInfo(movie).absolutePath();
    const auto cannotEncode = [&] {
        return std::unexpected(Failure { QStringLiteral("Thumbnails for %1 could not be written: this computer cannot "
                                                        "write HEIC images here (%2). The kivo itself is untouched.")
                                             .arg(fileName(movie), folder) });
    };
    const auto notWritten = [&](const platform::files::FileError& error) {
        if (error.code == ENOSPC || error.code == EDQUOT)
            return std::unexpected(Failure { QStringLiteral("Thumbnails for %1 could not be written. Check there is "
                                                            "free space in %2. The kivo itself is untouched.")
                                                 .arg(fileName(movie), folder) });
        // The folder's own answer: a refused folder is not a missing encoder.
        return std::unexpected(Failure { QStringLiteral("Thumbnails for %1 could not be written. %2 The kivo itself is "
                                                        "untouched.")
                                             .arg(fileName(movie), error.message) });
    };
    if (images.isEmpty() || !platform::image::canWriteHeic())
        return cannotEncode();
    const auto bytes = platform::image::encodeHeic(images, quality);
    if (!bytes)
        return cannotEncode();
    // Nothing lands in a folder that is being moved; a move that begins meanwhile waits.
    const KivosFolderPause::Write writing;
    if (!writing)
        return std::unexpected(Failure {
            QStringLiteral("Thumbnails for %1 wait until the kivos folder has moved.").arg(fileName(movie)), true });
    const QString partial
        = target + QStringLiteral(".partial-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper();
    // Whole or not at all: every write is checked before the file takes its name.
    if (const auto written = platform::files::writeNew(partial, *bytes); !written)
        return notWritten(written.error());
    const auto cleanUp = qScopeGuard([&] { platform::files::removeFile(partial); });
    // A reader sees the old strip or the new one, never a part.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        const int code = errno;
        return notWritten(platform::files::FileError {
            code, QStringLiteral("Could not write %1: %2.").arg(target, SystemError::text(code)) });
    }
    return target;
}

bool isStale(const QString& movie)
{
    const auto thumbs = modified(path(movie));
    if (!thumbs)
        return true;
    // A file cut short (a disk that filled before this version wrote through a
    // partial file) counts as missing.
    const auto stored = read(movie);
    if (!stored || stored->damaged)
        return true;
    const auto edits = modified(platform::files::sidecarPath(movie, QStringLiteral("edits.json")));
    if (!edits)
        return false;
    return *edits > *thumbs;
}

std::optional<Thumbs> read(const QString& movie)
{
    const auto images = platform::image::readHeic(path(movie));
    if (!images || images->isEmpty() || !images->first())
        return std::nullopt;
    Thumbs thumbs;
    thumbs.poster = *images->first();
    for (qsizetype i = 1; i < images->size(); ++i) {
        if ((*images)[i])
            thumbs.strip.append(*(*images)[i]);
        else
            thumbs.damaged = true;
    }
    return thumbs;
}

} // namespace KivoThumbs
