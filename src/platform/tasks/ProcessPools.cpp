#include "platform/tasks/ProcessPools.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QThreadPool>

#include <mutex>
#include <utility>
#include <vector>

namespace platform::tasks
{

namespace
{

struct Kept {
    QPointer<QThreadPool> pool;
    AtTheEnd queued;
};

// Never destroyed: the end of the program reads it from exit()'s own handlers.
std::mutex& keptMutex = *new std::mutex;
std::vector<Kept>& kept = *new std::vector<Kept>;

} // namespace

QThreadPool& processPool(int maxThreads, AtTheEnd queued, QThread::Priority priority)
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(maxThreads);
    if (priority != QThread::InheritPriority)
        pool->setThreadPriority(priority);
    keepUntilTheEnd(*pool, queued);
    return *pool;
}

void keepUntilTheEnd(QThreadPool& pool, AtTheEnd queued)
{
    std::lock_guard lock(keptMutex);
    kept.push_back({ &pool, queued });
}

bool finishProcessPools(std::chrono::milliseconds within)
{
    std::vector<Kept> pools;
    {
        std::lock_guard lock(keptMutex);
        std::erase_if(kept, [](const Kept& k) { return k.pool.isNull(); });
        pools = kept;
    }
    for (const Kept& k : pools)
        if (k.pool && k.queued == AtTheEnd::drop)
            k.pool->clear();
    const QDeadlineTimer deadline(within);
    bool idle = true;
    for (const Kept& k : pools)
        if (k.pool && !k.pool->waitForDone(int(deadline.remainingTime())))
            idle = false;
    return idle;
}

} // namespace platform::tasks
