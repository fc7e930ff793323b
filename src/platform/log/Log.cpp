#include "platform/log/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool debugShown()
{
    static const bool shown = [] {
        const char* value = std::getenv("KIVO_DEBUG");
        return value && *value && std::strcmp(value, "0") != 0;
    }();
    return shown;
}

void put(const QString& line, bool isDebug)
{
    // Folding line breaks keeps one event on one line whatever the text carries.
    QString flat = line;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = flat.toUtf8();
    std::lock_guard lock(gSinkMutex);
    if (gDestination == Destination::systemJournal) {
        syslog(isDebug ? LOG_DEBUG : LOG_INFO, "%s", bytes.constData());
    } else if (!isDebug || debugShown()) {
        std::fprintf(stderr, "%s\n", bytes.constData());
        std::fflush(stderr);
    }
    if (gCapture) {
        std::lock_guard stateLock(gCapture->mutex);
        gCapture->lines.append(line);
    }
}

} // namespace

void write(const QString& line)
{
    put(line, false);
}

void debug(const QString& line)
{
    put(line, true);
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
