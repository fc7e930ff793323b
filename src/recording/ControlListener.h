#pragma once

#include <QObject>
#include <QString>

#include <sys/types.h>

namespace platform::bus
{
class DistributedCenter;
}

// Lets the other apps of the suite cut, pause, mark or retake a recording through the
// notification "app.kivo.control", whose object is the verb.
namespace ControlListener
{

inline const QString name = QStringLiteral("app.kivo.control");

// What the verbs act on: the recording controller.
class Target
{
public:
    virtual ~Target() = default;
    // The countdown or the start is under way.
    virtual bool isStarting() const = 0;
    virtual bool isRolling() const = 0;
    virtual void cancelStart() = 0;
    // Stops and keeps the recording, with no early failure.
    virtual void finishRolling() = 0;
    virtual void togglePause() = 0;
    virtual void mark() = 0;
    virtual void retake() = 0;
};

// Once at launch; later calls do nothing. A verb counts only when the bus daemon vouches
// that its sender runs as `user` (by default this process's own user), or says that the
// sender has already left (the session bus admits only its user's processes): any
// process of another user reaching the bus could otherwise discard a rolling recording.
void start(Target& target, platform::bus::DistributedCenter& center, uid_t user);
void start(Target& target, platform::bus::DistributedCenter& center);

// Observes the verbs for as long as `context` lives, with no once-only guard.
void listen(Target& target, platform::bus::DistributedCenter& center, uid_t user, QObject* context);

// Acts on one verb, compared exactly; "resume", "record", "stop" and anything unknown do
// nothing.
void perform(const QString& verb, Target& target);

} // namespace ControlListener
