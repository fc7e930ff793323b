#include "platform/log/Log.h"

#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace platform::log
{

struct Capture::State {
    mutable std::mutex mutex;
    QStringList lines;
};

namespace
{
std::mutex gSinkMutex;
Capture::State* gCapture = nullptr;
Destination gDestination = Destination::standardError;
} // namespace

void write(const QString& line)
{
    // Folding line breaks keeps one event on one line whatever the text carries.
    QString flat = line;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = flat.toUtf8();
    std::lock_guard lock(gSinkMutex);
    if (gDestination == Destination::systemJournal) {
        syslog(LOG_INFO, "%s", bytes.constData());
    } else {
        std::fprintf(stderr, "%s\n", bytes.constData());
        std::fflush(stderr);
    }
    if (gCapture) {
        std::lock_guard stateLock(gCapture->mutex);
        gCapture->lines.append(line);
    }
}

void sendTo(Destination destination)
{
    std::lock_guard lock(gSinkMutex);
    if (destination == Destination::systemJournal && gDestination != destination)
        openlog("kivo", LOG_PID, LOG_USER);
    gDestination = destination;
}

Capture::Capture()
    : state_(new State)
{
    std::lock_guard lock(gSinkMutex);
    gCapture = state_;
}

Capture::~Capture()
{
    {
        std::lock_guard lock(gSinkMutex);
        if (gCapture == state_)
            gCapture = nullptr;
    }
    delete state_;
}

QStringList Capture::lines() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

void Capture::clear()
{
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

} // namespace platform::log
