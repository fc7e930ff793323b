#pragma once

#include "platform/player/FrameStream.h"
#include "platform/player/MoviePlayer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class PreviewSound;

namespace platform::player
{
class SoundOut;
}

namespace Surfaces
{

// A kivo that cannot be edited, played as it was: its title, its notes and a player of
// its movie, picture and sound, that waits for the person to press play. `isPlaying` is
// the last command given, not the player's state; the movie's end pauses. Main thread
// only; the sound is opened on a thread of its own and plays on the sound thread.
class PlaybackOnlyModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList notes READ notes CONSTANT)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(platform::player::FrameStream* frames READ frames CONSTANT)

public:
    PlaybackOnlyModel(
        const QString& title, const QStringList& notes, const QString& movieURL, QObject* parent = nullptr);
    ~PlaybackOnlyModel() override;

    const QString& title() const { return title_; }
    const QStringList& notes() const { return notes_; }
    bool isPlaying() const { return isPlaying_; }
    platform::player::MoviePlayer& player() const { return *player_; }
    platform::player::FrameStream* frames() const { return player_->frames(); }
    platform::player::SoundOut& sound() const { return *sound_; }
    // True once the movie's sound is open (never for a movie without sound).
    bool hasSound() const { return movieSound_ != nullptr; }

    // Plays when paused, pauses when playing; played to its end, plays from the start.
    Q_INVOKABLE void toggle();
    // Stops the player and forgets that it was told to play.
    void pause();

signals:
    void isPlayingChanged();
    void soundOpened();

private:
    void startSound();

    QString title_;
    QStringList notes_;
    std::unique_ptr<platform::player::MoviePlayer> player_;
    std::unique_ptr<platform::player::SoundOut> sound_;
    std::shared_ptr<PreviewSound> movieSound_;
    bool isPlaying_ = false;
    bool atEnd_ = false;
};

} // namespace Surfaces
