#pragma once

namespace platform::screen
{

// Qt draws its windows through Xlib, and Xlib meets a broken display connection on
// whichever thread next touches it: Qt Quick's render thread as often as the main
// thread. Xlib then ends the process from that thread, so exit()'s handlers run where
// nothing of the app may be touched while the main thread goes on.
//
// Once called (on the main thread, after the application object exists, on X11 only),
// a loss met on the main thread calls `here` on it, before Qt ends the process with
// exit() (status 1): exit() destroys the program's statics, in an order no handler of
// its own can rely on, so what must still work is done before it starts. A loss met on
// any other thread calls `elsewhere` on that thread instead. `elsewhere` must not
// return; if it does, the thread is parked for good, since Xlib would otherwise end the
// process from it. Returns false where Qt does not draw through Xlib.
using DisplayLostHere = void (*)();
using DisplayLostElsewhere = void (*)();
bool onDisplayLost(DisplayLostHere here, DisplayLostElsewhere elsewhere);

} // namespace platform::screen
