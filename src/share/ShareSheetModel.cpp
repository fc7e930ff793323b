#include "share/ShareSheetModel.h"

#include "edit/KivoDocument.h"
#include "library/KivoThumbs.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/tasks/FreedMemory.h"
#include "render/StagingEngine.h"
#include "share/ShareOptions.h"
#include "stage/KivoCompositor.h"

#include <QFileInfo>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace Surfaces
{

namespace
{

// What the picture task finds: the display size and, when asked, a small frame.
struct Picture {
    std::optional<QSizeF> size;
    QImage frame;
};

Picture measure(const QString& movieURL, bool grabFrame)
{
    Picture picture;
    const auto info = platform::media::probeMovie(movieURL);
    if (info && info->naturalSize.width() >= 2 && info->naturalSize.height() >= 2)
        picture.size = QSizeF(info->naturalSize);
    if (!grabFrame)
        return picture;
    auto reader = platform::media::MovieReader::open(movieURL);
    if (!reader || !(*reader)->hasVideo())
        return picture;
    const double duration = std::max((*reader)->info().durationSeconds, 1.0);
    if (!(*reader)->setVideoRange(platform::media::MediaTimeRange::fromSeconds(0.5, duration, 600)))
        return picture;
    const auto next = (*reader)->nextVideoFrame();
    if (next && *next && !(*next)->image.isNull())
        picture.frame = (*next)->image.scaled(QSize(256, 256), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

} // namespace

ShareSheetModel::ShareSheetModel(Environment environment, std::unique_ptr<ShareEngine> engine, QObject* parent)
    : QObject(parent)
    , environment_(std::move(environment))
    , engine_(engine ? std::move(engine) : std::make_unique<ShareEngine>(environment_.engine))
{
    folder_ = environment_.savedFolder ? environment_.savedFolder() : QString();
    // Whoever watches the sheet sees the engine's progress, running state and outcome too.
    connect(engine_.get(), &ShareEngine::progressChanged, this, &ShareSheetModel::changed);
    connect(engine_.get(), &ShareEngine::isRunningChanged, this, &ShareSheetModel::changed);
    connect(engine_.get(), &ShareEngine::outcomeChanged, this, &ShareSheetModel::changed);
}

ShareSheetModel::~ShareSheetModel()
{
    disconnect(documentWatch_);
}

QString ShareSheetModel::movieURL() const
{
    return document_ ? document_->movieURL() : QString();
}

KivoLook::Shape ShareSheetModel::shape() const
{
    return document_ ? document_->edits().look.shape : KivoLook::Shape::landscape;
}

void ShareSheetModel::load(KivoDocument* document, const std::optional<KivoRecord>& record, const QString& title)
{
    if (exporting())
        return;
    document_ = document;
    record_ = record;
    if (document) {
        ShareKivoInfo info;
        info.title = title;
        const double duration = document->duration();
        info.rawSeconds = std::isfinite(duration) && duration >= 0 ? duration : 0;
        info.outSeconds = ShareEngine::playedSeconds(document->edits(), info.rawSeconds);
        info.zooms = int(document->edits().plan.zooms.size());
        info.rawBytes = std::max<int64_t>(fileSize(document->movieURL()), 0);
        info.isPhoneKivo = document->isPhoneKivo();
        info_ = info;
        disconnect(documentWatch_);
        // After the change has landed, so that the new edits are read.
        documentWatch_ = connect(document, &KivoDocument::editsChanged, this,
            [this] { QTimer::singleShot(0, this, &ShareSheetModel::refreshFromDocument); });
    } else {
        info_.reset();
        disconnect(documentWatch_);
    }
    phase_ = SharePhase::choosing();
    folder_ = environment_.savedFolder ? environment_.savedFolder() : folder_;
    note_ = environment_.folderLoss ? environment_.folderLoss() : std::nullopt;
    if (document)
        loadPicture(document->movieURL());
    emit changed();
}

void ShareSheetModel::refreshFromDocument()
{
    if (!document_ || !info_)
        return;
    info_->outSeconds = ShareEngine::playedSeconds(document_->edits(), info_->rawSeconds);
    info_->zooms = int(document_->edits().plan.zooms.size());
    if (!posterLook_ || *posterLook_ != document_->edits().look)
        drawPoster();
    emit changed();
}

void ShareSheetModel::loadPicture(const QString& movieURL)
{
    const auto saved = KivoThumbs::read(movieURL);
    poster_ = saved ? saved->poster : QImage();
    drawnPosterShown_ = false;
    recordedSize_.reset();
    drawPoster();
    const bool grab = poster_.isNull();
    QtConcurrent::run([movieURL, grab] {
        return measure(movieURL, grab);
    }).then(this, [this, movieURL](const Picture& picture) {
        if (this->movieURL() != movieURL)
            return;
        recordedSize_ = picture.size;
        // The small frame stands in only until a staged poster is drawn; it never
        // replaces one that landed first.
        if (!picture.frame.isNull() && !drawnPosterShown_)
            poster_ = picture.frame;
        emit changed();
    });
}

void ShareSheetModel::drawPoster()
{
    if (!document_)
        return;
    const KivoEdits edits = document_->edits();
    posterLook_ = edits.look;
    const QString movie = document_->movieURL();
    const std::optional<QString> wallpaper
        = edits.look.backdrop == KivoLook::Backdrop::desk ? StagingEngine::currentWallpaperURL() : std::nullopt;
    const int task = ++posterTask_;
    QtConcurrent::run([movie, edits, wallpaper] {
        return KivoThumbs::poster(movie, edits, wallpaper);
    }).then(this, [this, task, movie](const std::expected<QImage, KivoThumbs::Failure>& drawn) {
        if (!drawn) {
            platform::log::write(
                QStringLiteral("Kivo share: the sheet's poster for %1 could not be drawn (%2); showing the saved one.")
                    .arg(QFileInfo(movie).fileName(), drawn.error().sentence));
            return;
        }
        if (task != posterTask_ || movieURL() != movie)
            return;
        poster_ = *drawn;
        drawnPosterShown_ = true;
        emit changed();
    });
}

void ShareSheetModel::chooseKind(ShareKind kind)
{
    if (exporting())
        return;
    kind_ = kind;
    emit changed();
}

void ShareSheetModel::chooseQuality(ShareQuality quality)
{
    if (exporting() || kind_ == ShareKind::original)
        return;
    quality_ = quality;
    emit changed();
}

void ShareSheetModel::chooseShape(KivoLook::Shape shape)
{
    if (exporting() || kind_ == ShareKind::original || !document_)
        return;
    if (const auto refused = document_->setShape(shape))
        note_ = *refused;
    emit changed();
}

void ShareSheetModel::pickFolder()
{
    if (exporting() || !environment_.chooseFolder)
        return;
    const std::optional<QString> picked = environment_.chooseFolder(folder_);
    if (!picked)
        return;
    folder_ = *picked;
    note_.reset();
    if (environment_.rememberFolder)
        environment_.rememberFolder(*picked);
    emit changed();
}

void ShareSheetModel::share(ShareHow how)
{
    if (exporting() || !info_ || !document_)
        return;
    pendingHow_ = how;
    const ShareKivo kivo { kivoName(), document_->movieURL(), document_->edits() };
    const ShareDestination destination
        = how == ShareHow::copy ? ShareDestination::copy() : ShareDestination::save(folder_);
    phase_ = SharePhase::exporting();
    note_.reset();
    platform::log::write(QStringLiteral("Kivo share: %1 %2 %3 (%4)")
                             .arg(rawValue(kind_), rawValue(shape()), rawValue(quality_),
                                 how == ShareHow::copy ? QStringLiteral("copy") : folder_));
    const ShareKind kind = kind_;
    const ShareQuality quality = quality_;
    stopRequested_ = false;
    engineRan_ = false;
    shareTask_ = true;
    emit changed();
    QTimer::singleShot(0, this, [this, kivo, kind, quality, destination, how] {
        engineRan_ = !stopRequested_;
        if (stopRequested_) {
            finish(ShareOutcome::stopped(), how);
            return;
        }
        engine_->share(kivo, kind, quality, destination).then(this, [this, how](const ShareOutcome& outcome) {
            finish(outcome, how);
        });
    });
}

void ShareSheetModel::stop()
{
    if (!exporting())
        return;
    stopRequested_ = true;
    engine_->stopFlag()->stop();
    emit changed();
}

void ShareSheetModel::copyDone()
{
    if (phase_.kind() != SharePhase::Kind::done)
        return;
    if (engine_->environment().copyToClipboard)
        engine_->environment().copyToClipboard(phase_.result().url);
    note_ = QStringLiteral("Copied. Paste it into a chat or an email.");
    emit changed();
}

void ShareSheetModel::tryAgain()
{
    if (exporting() || phase_.kind() == SharePhase::Kind::choosing)
        return;
    phase_ = SharePhase::choosing();
    emit changed();
}

void ShareSheetModel::finish(const ShareOutcome& outcome, ShareHow how)
{
    shareTask_ = false;
    // The render's frames, sound blocks and encoder were allocated on its many threads,
    // which have ended: what they freed goes back to the system, not to the allocator's
    // keeping for an app that may share nothing more.
    if (engineRan_)
        platform::tasks::giveBackFreedMemory();
    switch (outcome.kind()) {
    case ShareOutcome::Kind::failed:
        platform::log::write(QStringLiteral("Kivo share failed: %1").arg(outcome.sentence()));
        phase_ = SharePhase::failed(outcome.sentence());
        break;
    case ShareOutcome::Kind::stopped:
        phase_ = SharePhase::stopped();
        break;
    case ShareOutcome::Kind::finished: {
        phase_ = SharePhase::done(ShareDone {
            outcome.url(), outcome.bytes(), outcome.estimate(), how == ShareHow::copy, outcome.originalRemoved() });
        QStringList sentences;
        if (how == ShareHow::copy)
            sentences << QStringLiteral("Copied. Paste it into a chat or an email.");
        if (outcome.originalRemoved())
            sentences << QStringLiteral("Keep the original recording is off in Settings, so the recording was "
                                        "removed; this kivo now plays this share.");
        if (outcome.note())
            sentences << *outcome.note();
        note_ = sentences.isEmpty() ? std::nullopt : std::optional(sentences.join(u' '));
        break;
    }
    }
    emit changed();
}

int64_t ShareSheetModel::estimate(std::optional<ShareQuality> quality) const
{
    if (!info_)
        return 0;
    const ShareQuality q = quality.value_or(quality_);
    const double edge = std::max(2 * std::floor(ShareEngine::shortEdge(q) / 2), 2.0);
    return ShareEngine::estimatedBytes(
        kind_, q, info_->outSeconds, info_->rawBytes, KivoCompositor::canvasFor(shape(), edge));
}

int64_t ShareSheetModel::fileSize(const QString& url)
{
    const QFileInfo info(url);
    return info.exists() ? int64_t(info.size()) : 0;
}

QString ShareSheetModel::kivoName() const
{
    if (record_)
        return record_->id;
    if (document_)
        return QFileInfo(document_->movieURL()).completeBaseName();
    return QStringLiteral("Kivo");
}

double ShareSheetModel::fraction() const
{
    if (!engineRan_)
        return 0;
    const double f = engine_->progress().fraction;
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0;
}

QString ShareSheetModel::footline() const
{
    if (phase_.kind() == SharePhase::Kind::stopped)
        return QStringLiteral("Stopped. Nothing was saved.");
    return engineRan_ ? engine_->progress().footline : QString();
}

std::optional<QString> ShareSheetModel::enlargementNote() const
{
    return ShareOptions::enlargementNote(kind_, quality_, recordedSize_);
}

QString ShareSheetModel::headline() const
{
    if (!info_)
        return {};
    return ShareOptions::clock(info_->outSeconds) + QStringLiteral(" \u00B7 ") + QString::number(info_->zooms)
        + QStringLiteral(" zoom") + (info_->zooms == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" \u00B7 no watermark, ever");
}

QString ShareSheetModel::detail() const
{
    if (!info_)
        return {};
    if (kind_ == ShareKind::original)
        return QStringLiteral("The .mov as recorded, ") + ShareOptions::clock(info_->rawSeconds)
            + QStringLiteral(", unstaged \u00B7 mic and system sound on their own tracks");
    const double factor = kind_ == ShareKind::gif ? 0.6 : 1.0;
    const double edge = std::max(2 * std::floor(ShareEngine::shortEdge(quality_) * factor / 2), 2.0);
    const QSizeF canvas = KivoCompositor::canvasFor(shape(), edge);
    const QString size = QString::number(int64_t(canvas.width())) + QStringLiteral(" \u00D7 ")
        + QString::number(int64_t(canvas.height()));
    if (kind_ == ShareKind::gif)
        return size + QStringLiteral(" \u00B7 GIF \u00B7 loops, no sound \u00B7 ")
            + ShareOptions::clock(info_->outSeconds);
    return size + QStringLiteral(" \u00B7 MP4 (H.264) \u00B7 ") + ShareOptions::clock(info_->outSeconds)
        + QStringLiteral(" \u00B7 plays anywhere");
}

} // namespace Surfaces
