#include "suite/SuiteApp.h"

namespace suite
{

namespace
{

struct VerbText {
    ControlVerb verb;
    const char* text;
};
constexpr VerbText verbTexts[] = {
    { ControlVerb::cut, "cut" },
    { ControlVerb::pause, "pause" },
    { ControlVerb::resume, "resume" },
    { ControlVerb::mark, "mark" },
    { ControlVerb::retake, "retake" },
    { ControlVerb::record, "record" },
    { ControlVerb::stop, "stop" },
};

struct AppText {
    SuiteApp app;
    const char* slug;
};
constexpr AppText appTexts[] = {
    { SuiteApp::ostrel, "ostrel" },
    { SuiteApp::kivo, "kivo" },
    { SuiteApp::quennet, "quennet" },
};

} // namespace

QString rawValue(ControlVerb verb)
{
    for (const auto& v : verbTexts)
        if (v.verb == verb)
            return QString::fromLatin1(v.text);
    return {};
}

std::optional<ControlVerb> controlVerb(const QString& rawValue)
{
    for (const auto& v : verbTexts)
        if (rawValue == QLatin1String(v.text))
            return v.verb;
    return std::nullopt;
}

const QList<ControlVerb>& allControlVerbs()
{
    static const QList<ControlVerb> all = [] {
        QList<ControlVerb> list;
        for (const auto& v : verbTexts)
            list << v.verb;
        return list;
    }();
    return all;
}

QString rawValue(SuiteApp app)
{
    for (const auto& a : appTexts)
        if (a.app == app)
            return QString::fromLatin1(a.slug);
    return {};
}

std::optional<SuiteApp> suiteApp(const QString& slug)
{
    for (const auto& a : appTexts)
        if (slug == QLatin1String(a.slug))
            return a.app;
    return std::nullopt;
}

const QList<SuiteApp>& allSuiteApps()
{
    static const QList<SuiteApp> all { SuiteApp::ostrel, SuiteApp::kivo, SuiteApp::quennet };
    return all;
}

QString bundleID(SuiteApp app)
{
    return QStringLiteral("com.norrix.") + rawValue(app);
}

QString beaconName(SuiteApp app)
{
    return QStringLiteral("app.") + rawValue(app) + QStringLiteral(".recording");
}

QString controlName(SuiteApp app)
{
    return QStringLiteral("app.") + rawValue(app) + QStringLiteral(".control");
}

QString filedName(SuiteApp app)
{
    return QStringLiteral("app.") + rawValue(app) + QStringLiteral(".filed");
}

QList<ControlVerb> supportedControlVerbs(SuiteApp app)
{
    switch (app) {
    case SuiteApp::ostrel:
        return {};
    case SuiteApp::kivo:
        return { ControlVerb::cut, ControlVerb::pause, ControlVerb::mark, ControlVerb::retake };
    case SuiteApp::quennet:
        return { ControlVerb::record, ControlVerb::stop, ControlVerb::pause, ControlVerb::resume };
    }
    return {};
}

} // namespace suite
