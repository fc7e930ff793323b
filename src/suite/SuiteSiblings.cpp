#include "suite/SuiteSiblings.h"

#include "platform/bus/DistributedCenter.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "suite/SuiteBus.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace suite::SuiteSiblings
{

namespace
{

// A desktop file is a few kilobytes; anything far larger is not one.
constexpr qint64 kDesktopFileLimitBytes = 256 * 1024;

// The keys of the [Desktop Entry] group, string escapes (\s \n \t \r \\) undone.
// Localised keys ("Name[de]") are left out.
QHash<QString, QString> desktopEntry(const QString& path)
{
    QHash<QString, QString> entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    const QByteArray bytes = file.read(kDesktopFileLimitBytes);
    bool inEntry = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntry || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        if (key.contains(QLatin1Char('[')) || entry.contains(key))
            continue;
        const QString value = line.mid(equals + 1).trimmed();
        QString unescaped;
        for (qsizetype i = 0; i < value.size(); ++i) {
            if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
                unescaped += value[i];
                continue;
            }
            const QChar next = value[++i];
            if (next == QLatin1Char('s'))
                unescaped += QLatin1Char(' ');
            else if (next == QLatin1Char('n'))
                unescaped += QLatin1Char('\n');
            else if (next == QLatin1Char('t'))
                unescaped += QLatin1Char('\t');
            else if (next == QLatin1Char('r'))
                unescaped += QLatin1Char('\r');
            else if (next == QLatin1Char('\\'))
                unescaped += QLatin1Char('\\');
            else
                unescaped += QLatin1Char('\\') + next;
        }
        entry.insert(key, unescaped);
    }
    return entry;
}

bool isTrue(const QString& value)
{
    return value == QLatin1String("true");
}

void later(std::function<void(bool)> completion, bool result)
{
    if (!completion)
        return;
    QTimer::singleShot(
        0, QCoreApplication::instance(), [completion = std::move(completion), result] { completion(result); });
}

bool startExec(const QHash<QString, QString>& entry)
{
    const auto arguments = execArguments(entry.value(QStringLiteral("Exec")));
    if (!arguments)
        return false;
    QString program = arguments->first();
    qint64 pid = 0;
    const bool started = QProcess::startDetached(program, arguments->mid(1), QDir::homePath(), &pid);
    if (!started)
        platform::log::write(QStringLiteral("Kivo: could not start ") + program);
    return started;
}

// "/" + the id with dots as slashes and dashes as underscores, as the Desktop Entry
// rules name the object an activatable app serves.
QString activationPath(const QString& id)
{
    QString path = QLatin1Char('/') + id;
    path.replace(QLatin1Char('.'), QLatin1Char('/')).replace(QLatin1Char('-'), QLatin1Char('_'));
    return path;
}

// A path inside the home folder, both as written and once the links on the way that
// already exist are followed.
bool insideHome(const QString& path)
{
    const QString home = QDir::cleanPath(QDir::homePath());
    const auto within = [](const QString& p, const QString& h) {
        return p == h || p.startsWith(h == QLatin1String("/") ? h : h + QLatin1Char('/'));
    };
    const QString clean = QDir::cleanPath(path);
    if (!QDir::isAbsolutePath(clean) || !within(clean, home))
        return false;
    QString existing = clean;
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).path();
    const QString realHome = QFileInfo(home).canonicalFilePath();
    const QString real = QFileInfo(existing).canonicalFilePath();
    return !realHome.isEmpty() && !real.isEmpty() && within(real, realHome);
}

bool isOneComponent(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

std::optional<QString> appURL(SuiteApp app)
{
    const QString path
        = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, bundleID(app) + QStringLiteral(".desktop"));
    if (path.isEmpty())
        return std::nullopt;
    if (isTrue(desktopEntry(path).value(QStringLiteral("Hidden"))))
        return std::nullopt;
    return path;
}

bool isInstalled(SuiteApp app)
{
    return appURL(app).has_value();
}

QList<SuiteApp> installed()
{
    QList<SuiteApp> apps;
    for (const SuiteApp app : allSuiteApps())
        if (isInstalled(app))
            apps << app;
    return apps;
}

bool isRunning(SuiteApp app)
{
    return isRunning(bundleID(app));
}

bool isRunning(const QString& bundleID)
{
    const QDBusConnection bus = SuiteBus::center().connection();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(bundleID);
    return reply.isValid() && reply.value();
}

std::optional<QStringList> execArguments(const QString& exec)
{
    QStringList words;
    QList<bool> quoted;
    QString word;
    bool inWord = false;
    bool inQuotes = false;
    bool wordQuoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                && QStringLiteral("\"`$\\").contains(exec[i + 1])) {
                word += exec[++i];
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inWord) {
                words << word;
                quoted << wordQuoted;
            }
            word.clear();
            inWord = wordQuoted = false;
            continue;
        }
        inWord = true;
        if (c == QLatin1Char('"')) {
            inQuotes = wordQuoted = true;
            continue;
        }
        word += c;
    }
    if (inQuotes)
        return std::nullopt;
    if (inWord) {
        words << word;
        quoted << wordQuoted;
    }

    static const QString codes = QStringLiteral("fFuUdDnNickvm");
    QStringList arguments;
    for (qsizetype w = 0; w < words.size(); ++w) {
        const QString& text = words[w];
        QString out;
        bool hadCode = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] != QLatin1Char('%')) {
                out += text[i];
                continue;
            }
            if (i + 1 == text.size())
                return std::nullopt;
            const QChar code = text[++i];
            if (code == QLatin1Char('%'))
                out += QLatin1Char('%');
            else if (codes.contains(code))
                hadCode = true;
            else
                return std::nullopt;
        }
        // A word that was only field codes stands for arguments we never pass.
        if (out.isEmpty() && hadCode && !quoted[w])
            continue;
        arguments << out;
    }
    if (arguments.isEmpty() || arguments.first().isEmpty())
        return std::nullopt;
    return arguments;
}

void open(SuiteApp app, std::function<void(bool)> completion)
{
    const auto path = appURL(app);
    if (!path) {
        if (completion)
            completion(false);
        return;
    }
    const QHash<QString, QString> entry = desktopEntry(*path);
    const QDBusConnection bus = SuiteBus::center().connection();
    if (isTrue(entry.value(QStringLiteral("DBusActivatable"))) && bus.isConnected()) {
        const QString id = bundleID(app);
        QDBusMessage call = QDBusMessage::createMethodCall(
            id, activationPath(id), QStringLiteral("org.freedesktop.Application"), QStringLiteral("Activate"));
        call << QVariantMap {};
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, entry, completion = std::move(completion)] {
                watcher->deleteLater();
                bool started = !watcher->isError();
                // An app that cannot be activated may still start from its Exec line.
                if (!started && entry.contains(QStringLiteral("Exec")))
                    started = startExec(entry);
                if (completion)
                    completion(started);
            });
        return;
    }
    later(std::move(completion), startExec(entry));
}

std::optional<QString> preferenceRootPath(SuiteApp app)
{
    const auto read = [](const platform::Defaults& defaults) { return defaults.stringValue(rootDefaultsKey); };
    if (app == SuiteApp::kivo)
        return read(platform::Defaults::standard());
    // Opening a store makes its folder; a sibling that has kept no preferences gets none
    // of ours.
    const QString file = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + bundleID(app) + QStringLiteral("/defaults.json");
    if (!QFileInfo::exists(file))
        return std::nullopt;
    return read(platform::Defaults(bundleID(app)));
}

std::optional<QString> dropFolder(SuiteApp app, const QString& name, const QString& defaultRootRelativeToHome)
{
    if (!isInstalled(app) || !isOneComponent(name))
        return std::nullopt;
    const QString chosen = preferenceRootPath(app).value_or(QString()).trimmed();
    if (chosen.isEmpty()) {
        const QString folder = QDir::cleanPath(
            QDir::homePath() + QLatin1Char('/') + defaultRootRelativeToHome + QLatin1Char('/') + name);
        return insideHome(folder) ? std::optional(folder) : std::nullopt;
    }
    // The person's own choice of root stands wherever it lies (another disk, a share).
    QString root = chosen;
    if (chosen == QLatin1String("~"))
        root = QDir::homePath();
    else if (chosen.startsWith(QLatin1String("~/")))
        root = QDir::homePath() + chosen.mid(1);
    if (!QDir::isAbsolutePath(root))
        return std::nullopt;
    return QDir::cleanPath(root + QLatin1Char('/') + name);
}

} // namespace suite::SuiteSiblings
