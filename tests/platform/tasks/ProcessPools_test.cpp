#include "platform/tasks/ProcessPools.h"

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <thread>

using platform::tasks::AtTheEnd;
using platform::tasks::finishProcessPools;
using platform::tasks::keepUntilTheEnd;
using platform::tasks::processPool;

namespace
{

// One piece of work on a pool: whether it ran, and whether it is gone (run or dropped).
struct Job {
    std::atomic<bool> ran { false };
    std::atomic<bool> gone { false };
    std::atomic<bool> go { true };

    void start(QThreadPool& pool)
    {
        // The runnable owns the token; the pool deletes it when the work has run or is dropped.
        auto token = std::shared_ptr<void>(nullptr, [this](void*) { gone = true; });
        pool.start(QRunnable::create([this, token] {
            QDeadlineTimer ceiling(60000);
            while (!go && !ceiling.hasExpired())
                std::this_thread::yield();
            ran = true;
        }));
    }
};

bool waitFor(const std::atomic<bool>& flag)
{
    QDeadlineTimer ceiling(60000);
    while (!flag && !ceiling.hasExpired())
        std::this_thread::yield();
    return flag;
}

} // namespace

TEST(ProcessPools, TheEndDropsQueuedReadingsRunsQueuedWritesAndWaitsForWhatRuns)
{
    QThreadPool& readings = processPool(1, AtTheEnd::drop);
    QThreadPool& writes = processPool(1, AtTheEnd::finish);
    Job reading, queuedReading, write, queuedWrite;
    reading.go = false;
    write.go = false;
    reading.start(readings);
    queuedReading.start(readings);
    write.start(writes);
    queuedWrite.start(writes);
    // What runs is held until the end has dropped the queued reading: by then the end is
    // under way, and the queued write is still queued.
    std::thread release([&] {
        waitFor(queuedReading.gone);
        reading.go = true;
        write.go = true;
    });
    EXPECT_TRUE(finishProcessPools(std::chrono::seconds(60)));
    release.join();
    EXPECT_TRUE(reading.ran);
    EXPECT_FALSE(queuedReading.ran) << "a queued reading is dropped at the end";
    EXPECT_TRUE(write.ran);
    EXPECT_TRUE(queuedWrite.ran) << "a queued write runs before the end";
}

TEST(ProcessPools, WorkThatDoesNotEndInTimeIsReportedAndAPoolGoneBeforeTheEndIsLeftOut)
{
    {
        QThreadPool owned;
        keepUntilTheEnd(owned, AtTheEnd::drop);
    }
    QThreadPool& pool = processPool(1);
    Job stuck;
    stuck.go = false;
    stuck.start(pool);
    EXPECT_FALSE(finishProcessPools(std::chrono::milliseconds(50)));
    stuck.go = true;
    EXPECT_TRUE(finishProcessPools(std::chrono::seconds(60)));
    EXPECT_TRUE(stuck.ran);
}
