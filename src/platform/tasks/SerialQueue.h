#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace platform::tasks
{

// A labelled serial queue: jobs run one after another, in the order posted, on
// one thread of its own named after the label ("kivo.cursor.poll" shows as that
// thread's name, cut to the 15 characters Linux keeps).
//
// post() and sync() may be called from any thread but the queue's own (sync()
// from the queue's own thread would wait for itself; it runs the job inline).
// The destructor runs the jobs already posted, then joins the thread.
class SerialQueue
{
public:
    explicit SerialQueue(QString label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const QString& label() const { return label_; }

    // Queues `job`; returns at once.
    void post(std::function<void()> job);

    // Queues `job` and waits until it has run.
    void sync(const std::function<void()>& job);

    // True when called from the queue's own thread.
    bool isCurrent() const;

private:
    void run();

    QString label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

// Lets the first of several racing completions through (a timeout racing a
// result): fire() answers true exactly once. Safe from any thread.
class OneShot
{
public:
    bool fire();
    bool hasFired() const;

private:
    mutable std::mutex mutex_;
    bool fired_ = false;
};

} // namespace platform::tasks
