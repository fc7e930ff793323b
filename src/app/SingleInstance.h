#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

// One Kivo per session: the running one owns its name on the session bus and answers
// Reopen there; a second launch asks it to reopen instead of starting another.
namespace SingleInstance
{

inline constexpr const char* kPath = "/com/norrix/kivo/App";
inline constexpr const char* kInterface = "com.norrix.kivo.App";

// What the running Kivo exports: Reopen runs `reopen`.
class Reopener : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.norrix.kivo.App")

public:
    explicit Reopener(std::function<void()> reopen, QObject* parent = nullptr);

public slots:
    Q_SCRIPTABLE void Reopen();

private:
    std::function<void()> reopen_;
};

// Exports `reopener` on `bus`; false when the path is taken.
bool exportReopen(QDBusConnection bus, Reopener& reopener);

// Asks the Kivo owning `name` on `bus` to reopen; false (with `error` filled) when no
// one answered.
bool askRunningToReopen(QDBusConnection bus, const QString& name, QString* error);

} // namespace SingleInstance
