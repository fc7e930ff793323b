#include "platform/files/PartialFiles.h"

#include <QFile>
#include <QStringList>

#include <mutex>
#include <unistd.h>

namespace platform::files::partials
{

namespace
{

std::mutex& lock()
{
    static auto* mutex = new std::mutex; // never destroyed: a signal may come during exit
    return *mutex;
}

QStringList& noted()
{
    static auto* paths = new QStringList;
    return *paths;
}

} // namespace

void note(const QString& path)
{
    std::lock_guard guard(lock());
    noted().append(path);
}

void forget(const QString& path)
{
    std::lock_guard guard(lock());
    noted().removeOne(path);
}

Noted::Noted(QString path)
    : path_(std::move(path))
{
    note(path_);
}

Noted::~Noted()
{
    forget(path_);
}

void removeAllAndHold()
{
    // Never unlocked: a writer that would note a new file waits here until the
    // process has ended.
    lock().lock();
    for (const QString& path : noted())
        ::unlink(QFile::encodeName(path).constData());
}

} // namespace platform::files::partials
