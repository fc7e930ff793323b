#include "capture/UnwrittenTracks.h"

#include "platform/log/Log.h"
#include "platform/tasks/MainThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <map>
#include <mutex>

namespace UnwrittenTracks
{

namespace
{

constexpr int kRetryMs = 5000;

std::mutex& lock()
{
    static auto* mutex = new std::mutex; // outlives every static user
    return *mutex;
}

std::map<QString, CursorTrack>& kept()
{
    static auto* tracks = new std::map<QString, CursorTrack>;
    return *tracks;
}

QString key(const QString& movieURL)
{
    return QDir::cleanPath(QFileInfo(movieURL).absoluteFilePath());
}

QTimer* retries = nullptr; // on the main thread

// The retries, and the last try at quit; on the main thread.
void watch()
{
    if (!retries) {
        retries = new QTimer(QCoreApplication::instance());
        retries->setInterval(kRetryMs);
        QObject::connect(retries, &QTimer::timeout, retries, [] {
            if (writeKept() == 0)
                retries->stop();
        });
        QObject::connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, retries, [] { writeKept(); });
    }
    retries->start();
}

} // namespace

void keep(const QString& movieURL, const CursorTrack& track)
{
    {
        std::lock_guard guard(lock());
        kept()[key(movieURL)] = track;
    }
    platform::tasks::onMainThread([] {
        if (QCoreApplication::instance())
            watch();
    });
}

int writeKept()
{
    std::lock_guard guard(lock());
    for (auto it = kept().begin(); it != kept().end();) {
        const QString& movie = it->first;
        if (!QFileInfo::exists(movie)) {
            platform::log::write(QStringLiteral("Kivo: the pointer recording kept for %1 was dropped: the movie is "
                                                "no longer there.")
                                     .arg(movie));
            it = kept().erase(it);
            continue;
        }
        if (it->second.write(movie)) {
            platform::log::write(QStringLiteral("Kivo: the pointer recording of %1 was written once its folder took "
                                                "files again.")
                                     .arg(movie));
            it = kept().erase(it);
            continue;
        }
        ++it;
    }
    return int(kept().size());
}

bool isKept(const QString& movieURL)
{
    std::lock_guard guard(lock());
    return kept().contains(key(movieURL));
}

QString sentence(const platform::files::FileError& error)
{
    return error.message
        + QStringLiteral(" Kivo keeps the pointer recording and writes it once the folder takes files again, at the "
                         "latest when Kivo quits.");
}

} // namespace UnwrittenTracks
