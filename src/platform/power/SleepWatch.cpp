#include "platform/power/SleepWatch.h"

#include <QDBusConnection>
#include <QThread>

namespace platform::power
{

namespace
{
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
} // namespace

SleepWatch::SleepWatch(std::function<void()> willSleep, QObject* parent)
    : QObject(parent)
    , willSleep_(std::move(willSleep))
{
    QDBusConnection bus = QDBusConnection::systemBus();
    watching_
        = bus.isConnected() && bus.connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
}

SleepWatch::~SleepWatch()
{
    if (watching_)
        QDBusConnection::systemBus().disconnect(
            kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
}

void SleepWatch::dispose(SleepWatch* watch)
{
    if (!watch)
        return;
    if (watch->thread() == QThread::currentThread())
        delete watch;
    else
        watch->deleteLater();
}

void SleepWatch::prepareForSleep(bool start)
{
    if (start && willSleep_)
        willSleep_();
}

} // namespace platform::power
