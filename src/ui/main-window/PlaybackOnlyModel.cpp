#include "ui/main-window/PlaybackOnlyModel.h"

#include "platform/log/Log.h"

#include <QFileInfo>

namespace Surfaces
{

PlaybackOnlyModel::PlaybackOnlyModel(
    const QString& title, const QStringList& notes, const QString& movieURL, QObject* parent)
    : QObject(parent)
    , title_(title)
    , notes_(notes)
    , player_(std::make_unique<platform::player::MoviePlayer>(QStringLiteral("kivo.playback")))
{
    // A movie the player cannot read leaves the surface empty; the pane says nothing.
    if (const auto opened = player_->setMovie(movieURL); !opened)
        platform::log::write(QStringLiteral("Kivo: %1 cannot be played: %2")
                                 .arg(QFileInfo(movieURL).fileName(), opened.error()));
    else
        player_->seek(0);
}

PlaybackOnlyModel::~PlaybackOnlyModel() = default;

void PlaybackOnlyModel::toggle()
{
    player_->setRate(isPlaying_ ? 0 : 1);
    isPlaying_ = !isPlaying_;
    emit isPlayingChanged();
}

void PlaybackOnlyModel::pause()
{
    player_->setRate(0);
    if (isPlaying_) {
        isPlaying_ = false;
        emit isPlayingChanged();
    }
}

} // namespace Surfaces
