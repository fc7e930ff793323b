#pragma once

#include <QList>
#include <QString>

#include <optional>

// The suite's apps and the verbs one app may send another.
namespace suite
{

enum class ControlVerb { cut, pause, resume, mark, retake, record, stop };

QString rawValue(ControlVerb verb);
// Exactly the seven verb texts, letter case included.
std::optional<ControlVerb> controlVerb(const QString& rawValue);
const QList<ControlVerb>& allControlVerbs();
inline size_t qHash(ControlVerb verb, size_t seed = 0)
{
    return ::qHash(rawValue(verb), seed);
}

enum class SuiteApp { ostrel, kivo, quennet };

// The slug: how an app is stored and sent.
QString rawValue(SuiteApp app);
// Exactly the three slugs, letter case included.
std::optional<SuiteApp> suiteApp(const QString& slug);
const QList<SuiteApp>& allSuiteApps();
inline size_t qHash(SuiteApp app, size_t seed = 0)
{
    return ::qHash(rawValue(app), seed);
}

// "com.norrix." + slug: the app's desktop-file id and the session-bus name it owns while
// it runs.
QString bundleID(SuiteApp app);
// Notification names: "app." + slug + ".recording", ".control" and ".filed".
QString beaconName(SuiteApp app);
QString controlName(SuiteApp app);
QString filedName(SuiteApp app);
// What the app obeys; nothing enforces it.
QList<ControlVerb> supportedControlVerbs(SuiteApp app);

} // namespace suite
