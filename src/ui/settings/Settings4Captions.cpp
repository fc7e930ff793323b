#include "ui/settings/Settings4Captions.h"

#include "captions/CaptionEngineRouter.h"
#include "platform/log/Log.h"

namespace Surfaces
{

using Kind = CaptionModelDownloader::Phase::Kind;

QString captionsFreesSentence(qint64 manifestTotal)
{
    return QStringLiteral("Frees ") + CaptionModelText::bytes(manifestTotal)
        + QStringLiteral(". Captions go back to the system recognizer.");
}

CaptionsGroupLook captionsGroupLook(const CaptionModelDownloader::Phase& phase, const QString& statusLine,
    const std::optional<QString>& unavailable, const std::optional<QString>& lastFallback, qint64 manifestTotal)
{
    CaptionsGroupLook look;
    if (unavailable) {
        look.detail = *unavailable;
        return look;
    }
    if (lastFallback)
        look.footer = QStringLiteral("The last caption pass fell back to the system recognizer (") + *lastFallback
            + QStringLiteral(").");
    else if (phase.kind == Kind::notDownloaded)
        look.footer = QStringLiteral("Captions are made on this computer either way, and your audio never leaves it.");
    look.detail = statusLine;
    switch (phase.kind) {
    case Kind::notDownloaded:
        look.primary = QStringLiteral("Download, about ") + CaptionModelText::approximate(manifestTotal);
        break;
    case Kind::downloading:
    case Kind::checking:
        look.plain = QStringLiteral("Cancel");
        look.progress = true;
        break;
    case Kind::paused:
        look.plain = QStringLiteral("Delete");
        look.primary = QStringLiteral("Resume");
        look.progress = true;
        break;
    case Kind::failed: {
        const auto failure = phase.failure ? phase.failure->kind : CaptionModelFailure::Kind::offline;
        const bool clean
            = failure == CaptionModelFailure::Kind::damaged || failure == CaptionModelFailure::Kind::couldNotPrepare;
        look.primary = clean ? QStringLiteral("Download again") : QStringLiteral("Try again");
        look.progress = true;
        if (phase.failure)
            look.detail = phase.failure->message();
        break;
    }
    case Kind::preparing:
        look.progress = true;
        look.indeterminate = true;
        break;
    case Kind::ready:
        look.ready = true;
        look.detail.clear();
        break;
    }
    return look;
}

Settings4Captions::Settings4Captions(CaptionModelDownloader& downloader, CaptionEngineRouter& router, QObject* parent)
    : QObject(parent)
    , downloader_(&downloader)
    , router_(&router)
{
    connect(&downloader, &CaptionModelDownloader::phaseChanged, this, &Settings4Captions::changed);
    connect(&downloader, &CaptionModelDownloader::retryNoteChanged, this, &Settings4Captions::changed);
    connect(&router, &CaptionEngineRouter::lastFallbackChanged, this, &Settings4Captions::changed);
}

CaptionsGroupLook Settings4Captions::look() const
{
    if (!downloader_)
        return {};
    return captionsGroupLook(downloader_->phase(), downloader_->statusLine(),
        unavailable ? unavailable() : std::nullopt, router_ ? router_->lastFallback() : std::nullopt,
        downloader_->totalSize());
}

QString Settings4Captions::phaseName() const
{
    if (!downloader_)
        return {};
    switch (downloader_->phase().kind) {
    case Kind::paused:
        return QStringLiteral("paused");
    case Kind::downloading:
        return QStringLiteral("downloading");
    case Kind::checking:
        return QStringLiteral("checking");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::notDownloaded:
        return QStringLiteral("notDownloaded");
    case Kind::preparing:
        return QStringLiteral("preparing");
    case Kind::ready:
        return QStringLiteral("ready");
    }
    return {};
}

QStringList Settings4Captions::stageTitles() const
{
    QStringList titles;
    if (downloader_)
        for (const auto& stage : downloader_->stages())
            titles << stage.title;
    return titles;
}

QStringList Settings4Captions::stageStates() const
{
    static const char* const names[] = { "pending", "active", "done", "failed" };
    QStringList states;
    if (downloader_)
        for (const auto& stage : downloader_->stages())
            states << QString::fromLatin1(names[int(stage.state)]);
    return states;
}

void Settings4Captions::appeared()
{
    if (downloader_)
        downloader_->refresh();
    emit changed();
}

void Settings4Captions::pressPrimary()
{
    if (!downloader_ || !unavailableText().isEmpty())
        return;
    const auto& phase = downloader_->phase();
    if (phase.kind == Kind::failed && phase.failure
        && (phase.failure->kind == CaptionModelFailure::Kind::damaged
            || phase.failure->kind == CaptionModelFailure::Kind::couldNotPrepare)) {
        // Start clean: a damaged or unloadable model is thrown away first.
        if (const auto removed = downloader_->store().deleteAll(); !removed)
            platform::log::write(QStringLiteral("Kivo captions: old model could not be removed before downloading "
                                                "again (")
                + CaptionModelDownloader::why(removed.error()) + QStringLiteral(")"));
        // With the folder gone, the disk says notDownloaded; what could not be removed
        // resumes as a paused download.
        downloader_->refresh();
    }
    switch (downloader_->phase().kind) {
    case Kind::notDownloaded:
    case Kind::paused:
    case Kind::failed:
        downloader_->start();
        break;
    default:
        break;
    }
}

void Settings4Captions::pressPlain()
{
    if (!downloader_)
        return;
    switch (downloader_->phase().kind) {
    case Kind::downloading:
    case Kind::checking:
        downloader_->cancel();
        break;
    case Kind::paused:
        downloader_->deleteModel();
        break;
    default:
        break;
    }
}

void Settings4Captions::deleteModel()
{
    if (downloader_)
        downloader_->deleteModel();
}

void Settings4Captions::setEnabled(bool on)
{
    if (setEnabledRule)
        setEnabledRule(on);
    emit changed();
}

} // namespace Surfaces
