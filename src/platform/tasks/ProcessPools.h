#pragma once

#include <QThread>

#include <chrono>

class QThreadPool;

namespace platform::tasks
{

// Thread pools that live as long as the process. Left alone, their threads go on while
// exit() tears down the libraries they are in the middle of (a poster half decoded when
// the image library's statics go), so the end of the program finishes them first.

// What the end does with work still queued on a pool: a reading or a drawing is dropped;
// a write runs before the program ends.
enum class AtTheEnd { drop, finish };

// A pool of its own for the whole process, never destroyed, kept until the end.
QThreadPool& processPool(
    int maxThreads, AtTheEnd queued = AtTheEnd::drop, QThread::Priority priority = QThread::InheritPriority);

// Keeps an owned pool until the end as well; one destroyed before then drops out.
void keepUntilTheEnd(QThreadPool& pool, AtTheEnd queued);

// Drops or runs each kept pool's queued work as it asked, then waits for what runs,
// altogether for at most `within`. True when every kept pool is idle. Main thread.
bool finishProcessPools(std::chrono::milliseconds within);

} // namespace platform::tasks
