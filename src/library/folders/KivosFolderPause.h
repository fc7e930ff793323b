#pragma once

#include <QObject>

// While the kivos folder is being relocated, nothing else may write into it:
// document saves and the thumbnail writer wait until the move is over.
class KivosFolderPause : public QObject
{
    Q_OBJECT
public:
    // The process-wide gate; lives on the thread that first used it (the main thread).
    static KivosFolderPause& instance();

    // Any thread.
    static bool isPaused();

    // Pauses while alive; holds may nest and come from any thread. A hold begins once
    // the writes already under way have ended.
    class Hold
    {
    public:
        Hold();
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
    };

    // A write into the folder from another thread, kept whole: a move waits for it to
    // end. False when the folder is paused, and then nothing may be written.
    class Write
    {
    public:
        Write();
        ~Write();
        Write(const Write&) = delete;
        Write& operator=(const Write&) = delete;
        explicit operator bool() const { return allowed_; }

    private:
        bool allowed_ = false;
    };

signals:
    // The last hold ended; queued to receivers on other threads.
    void resumed();
};
