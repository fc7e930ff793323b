#pragma once

// A program starved of processor time as on a busy desktop: one CPU kept busy by the
// test, and the program's threads held to it at a low priority.

#include <QDir>
#include <QList>
#include <QString>

#include <atomic>
#include <cerrno>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

namespace kivo::test
{

// One CPU of those this test may use, kept busy by a thread of this test at its own
// priority for as long as this lives.
class BusyCpu
{
public:
    BusyCpu()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
            for (int i = 0; i < CPU_SETSIZE; ++i)
                if (CPU_ISSET(i, &allowed))
                    cpu_ = i;
        loop = std::thread([this] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu_, &one);
            pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            while (!done.load(std::memory_order_relaxed)) { }
        });
    }
    ~BusyCpu()
    {
        done = true;
        loop.join();
    }
    int cpu() const { return cpu_; }

private:
    int cpu_ = 0;
    std::atomic<bool> done { false };
    std::thread loop;
};

// The threads of a process.
inline QList<pid_t> threadsOf(pid_t pid)
{
    QList<pid_t> tids;
    for (const QString& name :
        QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        tids.append(pid_t(name.toInt()));
    return tids;
}

// Holds every thread of `pid` to `cpu` at nice 10, or (cpu < 0) lets them run anywhere at
// nice 0 again. Threads started meanwhile take after their starter, so the threads are
// gone over until no new one turns up. False when the system refused a thread that still
// runs.
inline bool holdTo(pid_t pid, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpu >= 0) {
        CPU_SET(cpu, &set);
    } else if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return false;
    }
    QList<pid_t> done;
    for (int round = 0; round < 20; ++round) {
        bool fresh = false;
        for (pid_t tid : threadsOf(pid)) {
            if (done.contains(tid))
                continue;
            fresh = true;
            done.append(tid);
            // A thread that ended meanwhile is no matter.
            if (sched_setaffinity(tid, sizeof set, &set) != 0 && errno != ESRCH)
                return false;
            if (setpriority(PRIO_PROCESS, id_t(tid), cpu >= 0 ? 10 : 0) != 0 && errno != ESRCH)
                return false;
        }
        if (!fresh)
            return !done.isEmpty();
    }
    return true;
}

} // namespace kivo::test
