#include "captions/CaptionsModel.h"

#include "captions/BetterCaptions.h"
#include "captions/CaptionTranscriber.h"
#include "edit/KivoDocument.h"
#include "edit/Voiceover.h"
#include "platform/tasks/Cancellation.h"

#include <QFileInfo>
#include <QMetaObject>

namespace Surfaces
{

CaptionsModel::CaptionsModel(KivoDocument& document, CaptionsPreview& player, Transcriber transcriber, QObject* parent)
    : QObject(parent)
    , document_(document)
    , player_(player)
    , transcriber_(std::move(transcriber))
{
    // The file beside the movie is read whatever name the edits record, and only
    // when they record one.
    if (document_.edits().captionsFile)
        lines_ = CaptionTrack::read(document_.movieURL()).lines;
}

void CaptionsModel::setState(const State& state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged();
}

void CaptionsModel::setNotice(const std::optional<QString>& notice)
{
    if (notice_ == notice)
        return;
    notice_ = notice;
    emit noticeChanged();
}

void CaptionsModel::setIsOpen(bool open)
{
    if (isOpen_ == open)
        return;
    isOpen_ = open;
    emit isOpenChanged();
}

QString CaptionsModel::buttonTitle() const
{
    if (state_.kind == State::Kind::transcribing)
        return QStringLiteral("Transcribing on this computer \u00B7 %1 s").arg(state_.seconds);
    if (lines_.empty())
        return QStringLiteral("Captions");
    return document_.edits().look.captions ? QStringLiteral("Captions on") : QStringLiteral("Captions");
}

bool CaptionsModel::buttonIsOn() const
{
    return document_.edits().look.captions && !lines_.empty();
}

void CaptionsModel::buttonPressed()
{
    if (state_.kind == State::Kind::transcribing)
        return;
    if (!lines_.empty() && document_.edits().captionsFile) {
        isOpen_ = !isOpen_;
        emit isOpenChanged();
        return;
    }
    transcribe(true);
}

void CaptionsModel::transcribe(bool openWhenDone)
{
    if (state_.kind == State::Kind::transcribing)
        return;
    setState(State::transcribing(0));
    const QString url = document_.movieURL();
    const double duration = document_.duration();

    // A new ticker replaces the old one; a late tick of any ticker only counts
    // while a pass shows.
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    QTimer* ticker = clock_;
    auto count = std::make_shared<int>(0);
    connect(ticker, &QTimer::timeout, this, [this, ticker, count] {
        if (state_.kind != State::Kind::transcribing) {
            ticker->stop();
            return;
        }
        setState(State::transcribing(++*count));
    });
    ticker->start();

    setNotice(std::nullopt);
    QPointer<CaptionsModel> self(this);
    if (transcriber_) {
        transcriber_(url, duration, [self, url, openWhenDone](CaptionOutcome<CaptionTrack> outcome) {
            if (!self)
                return;
            self->setNotice(std::nullopt);
            self->finish(std::move(outcome), url, openWhenDone);
        });
        return;
    }
    passRunner(url, duration, [self, url, openWhenDone](CaptionOutcome<CaptionEngineRouter::Pass> outcome) {
        if (!self)
            return;
        if (!outcome) {
            self->setNotice(std::nullopt);
            return self->finish(std::unexpected(outcome.error()), url, openWhenDone);
        }
        self->setNotice(outcome->notice);
        self->finish(std::move(outcome->track), url, openWhenDone);
    });
}

void CaptionsModel::onThisMac(const QString& movieURL, double duration, PassDone done)
{
    // Probing the movie reads the file, so it runs off the main thread.
    QPointer<QObject> router(&BetterCaptions::router());
    platform::tasks::DetachedTask::start([router, movieURL, duration, done](const platform::tasks::Cancellation&) {
        const CaptionOutcome<bool> sound = CaptionTranscriber::hasAudioTrack(movieURL);
        if (!router)
            return;
        QMetaObject::invokeMethod(
            router.data(),
            [movieURL, duration, done, sound] {
                if (!sound)
                    return done(std::unexpected(sound.error()));
                if (!*sound)
                    return done(std::unexpected(CaptionError::noAudio()));
                BetterCaptions::router().transcribe(movieURL, duration, nullptr, done);
            },
            Qt::QueuedConnection);
    });
}

QString CaptionsModel::sentence(const CaptionFailure& error)
{
    if (const CaptionError* captionError = error.captionError())
        return captionError->description();
    QString description = error.description();
    while (description.endsWith(u'.'))
        description.chop(1);
    return QStringLiteral("Captions could not be written: %1. Nothing was changed; press Captions to try again.")
        .arg(description);
}

void CaptionsModel::showInPreview(const CaptionTrack& track)
{
    player_.setCaptions(track);
    player_.scheduleRebuild(false);
}

void CaptionsModel::finish(CaptionOutcome<CaptionTrack> outcome, const QString& url, bool openWhenDone)
{
    if (clock_) {
        clock_->stop();
        clock_->deleteLater();
        clock_ = nullptr;
    }
    if (!outcome)
        return setState(State::failed(sentence(outcome.error())));
    const CaptionTrack& track = *outcome;
    if (track.lines.empty())
        return setState(State::failed(
            QStringLiteral("No speech was heard in this kivo, so there are no captions to show. Record with the "
                           "microphone on, or add a voiceover, then try Captions again.")));
    if (const auto written = track.write(url); !written)
        return setState(State::failed(QStringLiteral("Kivo could not save the captions beside this kivo (%1). Check "
                                                     "that the kivos folder can be written to, then press Captions "
                                                     "again.")
                                          .arg(written.error().message)));
    lines_ = track.lines;
    emit linesChanged();
    setState(State::idle());

    // A kivo renamed or moved while the pass ran keeps its edits and preview.
    if (document_.movieURL() != url)
        return;
    document_.setCaptionsFile(Voiceover::safeFileName(QFileInfo(CaptionTrack::fileBeside(url)).fileName()));
    const bool recorded = document_.edits().captionsFile.has_value();
    document_.setLook([recorded](KivoLook& look) { look.captions = recorded; });
    showInPreview(track);
    if (onLinesChanged)
        onLinesChanged(int(lines_.size()));
    if (openWhenDone && !isOpen_) {
        isOpen_ = true;
        emit isOpenChanged();
    }
    if (onWritten)
        onWritten(int(lines_.size()), openWhenDone);
}

void CaptionsModel::setText(const QString& text, int line)
{
    if (line < 0 || line >= int(lines_.size()))
        return;
    if (lines_[size_t(line)].text == text)
        return;
    lines_[size_t(line)].text = text;
    emit linesChanged();
    const CaptionTrack track { lines_ };
    if (const auto written = track.write(document_.movieURL()); !written)
        setState(State::failed(QStringLiteral("Kivo could not save that caption (%1). The line shows your change; "
                                              "check that the kivos folder can be written to.")
                                   .arg(written.error().message)));
    showInPreview(track);
}

void CaptionsModel::jump(int toLine)
{
    if (toLine < 0 || toLine >= int(lines_.size()))
        return;
    player_.pause();
    player_.seek(lines_[size_t(toLine)].start + 0.05);
}

void CaptionsModel::showOnVideo(bool on)
{
    const bool recorded = document_.edits().captionsFile.has_value();
    document_.setLook([on, recorded](KivoLook& look) { look.captions = on && recorded; });
}

std::optional<QRectF> CaptionsModel::captionBand(const PreviewLayout& layout)
{
    BandKey key { layout.slot(), layout.overlayUnit(), {} };
    for (const CaptionLine& line : lines_)
        key.texts << line.text;
    if (bandMemo_ && bandMemo_->first == key)
        return bandMemo_->second;
    const auto band = layout.captionBand(key.texts);
    bandMemo_ = std::make_pair(key, band);
    return band;
}

} // namespace Surfaces
