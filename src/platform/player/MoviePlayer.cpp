#include "platform/player/MoviePlayer.h"

#include <limits>

namespace platform::player
{

struct MoviePlayer::State {
    QString threadName;
};

MoviePlayer::MoviePlayer(QString threadName, QObject* parent)
    : QObject(parent)
    , state_(std::make_unique<State>())
    , frames_(new FrameStream(this))
{
    state_->threadName = std::move(threadName);
}

MoviePlayer::~MoviePlayer() = default;

std::expected<void, QString> MoviePlayer::setMovie(const QString&) { return {}; }
bool MoviePlayer::hasMovie() const { return false; }
QString MoviePlayer::moviePath() const { return {}; }
double MoviePlayer::duration() const { return 0; }
QSize MoviePlayer::naturalSize() const { return {}; }
void MoviePlayer::setComposition(Composition) { }
void MoviePlayer::setRate(double) { }
double MoviePlayer::rate() const { return 0; }
void MoviePlayer::seek(double, SeekKind) { }
double MoviePlayer::currentTime() const { return 0; }
bool MoviePlayer::isHeld() const { return false; }
void MoviePlayer::setBoundaryTimes(std::vector<double>) { }
FrameStream* MoviePlayer::frames() const { return frames_; }
double MoviePlayer::shownTime() const { return std::numeric_limits<double>::quiet_NaN(); }

} // namespace platform::player
