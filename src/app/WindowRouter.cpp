#include "app/WindowRouter.h"

#include "platform/log/Log.h"

const char* WindowRouter::Destination::name(Kind kind)
{
    switch (kind) {
    case Kind::whatsNew:
        return "whatsNew";
    case Kind::recordPanel:
        return "recordPanel";
    case Kind::stagedMoment:
        return "stagedMoment";
    case Kind::share:
        return "share";
    case Kind::home:
        return "home";
    case Kind::settings:
        return "settings";
    case Kind::firstRun:
        return "firstRun";
    case Kind::goLive:
        return "goLive";
    case Kind::liveBar:
        return "liveBar";
    }
    return "unknown";
}

WindowRouter& WindowRouter::shared()
{
    static WindowRouter router;
    return router;
}

WindowRouter::WindowRouter()
    : presenter(&WindowRouter::present)
{
}

void WindowRouter::present(const Destination& destination)
{
    // The windows come with the app's surfaces; until then a request is only noted.
    platform::log::write(
        QStringLiteral("Kivo: no window for %1 yet.").arg(QLatin1String(Destination::name(destination.kind()))));
}
