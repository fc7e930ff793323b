#pragma once

#include <QObject>

#include <functional>

namespace platform::power
{

// Tells when the computer is about to sleep: logind's PrepareForSleep(true) on the
// system bus, taken only from logind itself (the match names its bus name, so a
// signal of that name from any other peer is not delivered). Lives on the thread
// that made it, which needs an event loop for the signal to arrive.
class SleepWatch : public QObject
{
    Q_OBJECT

public:
    explicit SleepWatch(std::function<void()> willSleep, QObject* parent = nullptr);
    ~SleepWatch() override;

    // False when there is no system bus to listen on.
    bool isWatching() const { return watching_; }

    // Deletes `watch` on its own thread, later when that is not this one.
    static void dispose(SleepWatch* watch);

private slots:
    void prepareForSleep(bool start);

private:
    std::function<void()> willSleep_;
    bool watching_ = false;
};

} // namespace platform::power
