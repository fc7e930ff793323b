#include "platform/tasks/SerialQueue.h"

#include "support/TestSupport.h"

#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::tasks::OneShot;
using platform::tasks::SerialQueue;

TEST(SerialQueue, RunsJobsInOrderOnOneThreadNamedAfterTheLabel)
{
    SerialQueue queue("kivo.cursor.poll");
    std::vector<int> order;
    std::thread::id first;
    bool sameThread = true;
    for (int i = 0; i < 100; ++i) {
        queue.post([&, i] {
            if (i == 0)
                first = std::this_thread::get_id();
            sameThread = sameThread && std::this_thread::get_id() == first;
            order.push_back(i);
        });
    }
    char name[32] = {};
    queue.sync([&] { pthread_getname_np(pthread_self(), name, sizeof name); });
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(sameThread);
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_STREQ(name, "kivo.cursor.pol"); // Linux keeps 15 characters
}

TEST(SerialQueue, DestructorRunsWhatWasPosted)
{
    std::atomic<int> ran { 0 };
    {
        SerialQueue queue("kivo.test");
        for (int i = 0; i < 50; ++i)
            queue.post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 50);
}

TEST(OneShot, LetsExactlyOneOfManyRacersThrough)
{
    OneShot guard;
    std::atomic<int> winners { 0 };
    std::vector<std::thread> racers;
    for (int i = 0; i < 16; ++i)
        racers.emplace_back([&] {
            if (guard.fire())
                ++winners;
        });
    for (auto& t : racers)
        t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_TRUE(guard.hasFired());
}
