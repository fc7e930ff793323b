#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <functional>

namespace platform::tasks
{

// Runs `job` on the main thread's event loop when a Qt application object exists; at
// once on the calling thread otherwise (tools and tests without an event loop).
inline void onMainThread(std::function<void()> job)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
    else
        job();
}

} // namespace platform::tasks
