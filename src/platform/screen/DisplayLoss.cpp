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

std::atomic<DisplayLostHere> hereHandler { nullptr };
std::atomic<DisplayLostElsewhere> elsewhereHandler { nullptr };
std::atomic<XIOErrorHandler> qtHandler { nullptr };
std::atomic<QtMessageHandler> earlierMessageHandler { nullptr };
std::atomic<bool> hereCalled { false };

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

void callHereOnce()
{
    const DisplayLostHere here = hereHandler.load();
    if (here && !hereCalled.exchange(true))
        here();
}

// Qt's xcb layer says this on the main thread and calls exit(1) right after, whether it
// noticed the broken connection itself or through Xlib: the last moment before exit().
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")) && onMainThread())
        callHereOnce();
    if (const QtMessageHandler earlier = earlierMessageHandler.load())
        earlier(type, context, message);
    else
        qt_message_output(type, context, message);
}

int onConnectionBroke(Display* display)
{
    const DisplayLostElsewhere elsewhere = elsewhereHandler.load();
    if (!elsewhere || onMainThread()) {
        callHereOnce();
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

bool onDisplayLost(DisplayLostHere here, DisplayLostElsewhere elsewhere)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return false;
    hereHandler = here;
    elsewhereHandler = elsewhere;
    const XIOErrorHandler previous = XSetIOErrorHandler(onConnectionBroke);
    if (previous != onConnectionBroke)
        qtHandler = previous;
    const QtMessageHandler earlier = qInstallMessageHandler(onQtMessage);
    if (earlier != onQtMessage)
        earlierMessageHandler = earlier;
    return true;
}

} // namespace platform::screen
