#include "platform/screen/DisplayLoss.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace platform::screen
{
namespace
{

std::atomic<DisplayLostElsewhere> elsewhereHandler { nullptr };
std::atomic<XIOErrorHandler> qtHandler { nullptr };

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

int onConnectionBroke(Display* display)
{
    const DisplayLostElsewhere elsewhere = elsewhereHandler.load();
    if (!elsewhere || onMainThread()) {
        // Qt's own: says why and ends the process with status 1.
        if (const XIOErrorHandler qt = qtHandler.load())
            return qt(display);
        std::exit(1);
    }
    // Xlib holds the display's lock for the thread that met the loss, for exit()'s sake;
    // held by a parked thread it would stop the main thread's exit in its tracks.
    XUnlockDisplay(display);
    elsewhere();
    for (;;)
        ::pause();
}

} // namespace

bool onDisplayLostElsewhere(DisplayLostElsewhere elsewhere)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    elsewhereHandler = elsewhere;
    const XIOErrorHandler previous = XSetIOErrorHandler(onConnectionBroke);
    if (previous != onConnectionBroke)
        qtHandler = previous;
    return true;
}

} // namespace platform::screen
