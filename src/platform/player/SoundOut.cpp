#include "platform/player/SoundOut.h"

namespace platform::player
{

struct SoundOut::State {
};

SoundOut::SoundOut()
    : state_(std::make_unique<State>())
{
}
SoundOut::~SoundOut() = default;
void SoundOut::start(Source) { }
void SoundOut::stop() { }
bool SoundOut::isRunning() const { return false; }
bool SoundOut::isSilent() const { return true; }
double SoundOut::latencySeconds() const { return 0; }

} // namespace platform::player
