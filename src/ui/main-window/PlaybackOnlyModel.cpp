#include "ui/main-window/PlaybackOnlyModel.h"

#include "edit/EditPlan.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/player/SoundOut.h"
#include "ui/editor/PreviewAsset.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace Surfaces
{

namespace
{
// Past this the sound is put back in step with the picture (seconds).
constexpr double kSoundDrift = 0.04;
} // namespace

PlaybackOnlyModel::PlaybackOnlyModel(
    const QString& title, const QStringList& notes, const QString& movieURL, QObject* parent)
    : QObject(parent)
    , title_(title)
    , notes_(notes)
    , player_(std::make_unique<platform::player::MoviePlayer>(QStringLiteral("kivo.playback")))
    , sound_(std::make_unique<platform::player::SoundOut>())
{
    // A movie the player cannot read leaves the surface empty; the pane says nothing.
    if (const auto opened = player_->setMovie(movieURL); !opened) {
        platform::log::write(
            QStringLiteral("Kivo: %1 cannot be played: %2").arg(QFileInfo(movieURL).fileName(), opened.error()));
        return;
    }
    player_->seek(0);
    connect(player_.get(), &platform::player::MoviePlayer::ended, this, [this] {
        atEnd_ = true;
        pause();
    });
    // The movie's sound, as the finished movie plays it: the same reading and mixing as the
    // editor's preview, with no edit over it.
    sound_->open();
    QPointer<PlaybackOnlyModel> self(this);
    QtConcurrent::run([movieURL]() -> std::shared_ptr<PreviewSound> {
        const auto info = platform::media::probeMovie(movieURL);
        if (!info || info->audioTrackCount() == 0 || !std::isfinite(info->durationSeconds))
            return nullptr;
        const PreviewAsset::Built built = PreviewAsset::make(movieURL, {}, info->durationSeconds);
        return std::make_shared<PreviewSound>(built, EditPlan {}, info->durationSeconds);
    }).then(this, [self](std::shared_ptr<PreviewSound> sound) {
        if (!self || !sound)
            return;
        self->movieSound_ = std::move(sound);
        if (self->isPlaying_)
            self->startSound();
        emit self->soundOpened();
    });
}

PlaybackOnlyModel::~PlaybackOnlyModel()
{
    // The sound thread reads the picture's clock: it stops first.
    sound_->stop();
}

void PlaybackOnlyModel::toggle()
{
    if (isPlaying_) {
        pause();
        return;
    }
    if (atEnd_) {
        atEnd_ = false;
        player_->seek(0);
    }
    player_->setRate(1);
    isPlaying_ = true;
    startSound();
    emit isPlayingChanged();
}

void PlaybackOnlyModel::pause()
{
    sound_->stop();
    player_->setRate(0);
    if (isPlaying_) {
        isPlaying_ = false;
        emit isPlayingChanged();
    }
}

void PlaybackOnlyModel::startSound()
{
    if (!movieSound_)
        return;
    std::shared_ptr<PreviewSound> sound = movieSound_;
    platform::player::MoviePlayer* picture = player_.get();
    platform::player::SoundOut* out = sound_.get();
    // The sound starts where the picture is, ahead by what the server holds, and is put back
    // when the two part.
    auto position = std::make_shared<int64_t>(-1);
    sound_->start([sound, picture, out, position](float* interleaved, int frames) {
        const double rate = platform::player::SoundOut::kSampleRate;
        const double shown = picture->currentTime();
        const double heard = *position >= 0 ? double(*position) / rate - out->latencySeconds() : -1;
        if (*position < 0 || std::abs(heard - shown) > kSoundDrift)
            *position = std::llround((shown + out->latencySeconds()) * rate);
        const std::vector<float> samples = sound->read(*position, frames);
        std::copy(samples.begin(), samples.end(), interleaved);
        *position += frames;
    });
}

} // namespace Surfaces
