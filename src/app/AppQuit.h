#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;
class RecordingController;

// Every way out of the app — its Quit, SIGTERM, SIGINT, SIGHUP (the terminal closed)
// and the desktop session ending (the session manager's quit event) — goes through
// here, so a quit waits until the recording is safe: while the controller needs to
// finish first, the quit is held and the controller told to wind down; the event loop
// ends when it says so. The one way out that cannot wait for the event loop, the
// process being ended by exit() (Qt's answer to a broken display connection),
// finishes the recording on the spot before the process goes; a break met on a thread
// other than the main one is handed to the main thread, or kept on that thread when
// the main thread does not answer.
class AppQuit : public QObject
{
    Q_OBJECT

public:
    explicit AppQuit(RecordingController& controller, QObject* parent = nullptr);
    ~AppQuit() override;

    // Catches SIGTERM, SIGINT and SIGHUP (delivered to the event loop, never handled
    // inside the signal), the session's end and an exit() from elsewhere; once at launch.
    void install();

    // What a lost display runs just before Qt's exit(), and an exit() from elsewhere
    // first: while a recording must finish, it is finished and kept without the event
    // loop. Only on the main thread; a second call does nothing.
    void finishBeforeExit();

    // The same from the thread that met a broken display, while the main thread does not
    // answer (it waits on that thread); the process ends right after.
    void finishOnThisThread();

    // The app's Quit.
    void request();

    // Once the event loop is over, or from exit()'s handler: the worker pools that live as
    // long as the process are finished before the libraries they call into are torn down.
    // Main thread.
    static void finishWorkers();

    // A quit is waiting for the recording controller.
    bool isWaiting() const { return waiting_; }

    // What ends the app once it may end; by default the event loop's quit.
    std::function<void()> exit;

    // Holds the application's quit event while a recording must finish first.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onSignal();

    RecordingController& controller_;
    std::unique_ptr<QSocketNotifier> notifier_;
    bool waiting_ = false;
    // The recording is safe and the app is ending: quit events pass.
    bool mayEnd_ = false;
    bool finishedBeforeExit_ = false;
};
