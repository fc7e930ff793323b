#pragma once

// What a day test needs around the installed Kivo: the install itself, a window manager,
// the pointer and keys of a person (xdotool), the tray host's view of Kivo's item and its
// menu (com.canonical.dbusmenu), the accessibility tree a screen reader reads (AT-SPI),
// and pictures of the screen kept per step.

#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <memory>
#include <optional>

namespace day
{

using kivo::test::waitUntil;

inline QString run(const QString& program, const QStringList& arguments, int timeoutMs = 20000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline QString xdotool(const QStringList& arguments) { return run(QStringLiteral("xdotool"), arguments); }

// A helper program that lives as long as the step that started it.
class Helper
{
public:
    Helper(const QString& program, const QStringList& arguments = {})
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(program, arguments);
        process_.waitForStarted(10000);
    }
    ~Helper()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

// `cmake --install` of the build into a staging folder, as a package would lay it out.
// Returns the program the installed desktop entry starts, or an empty string with the
// reason in `why`.
inline QString installKivo(const QString& staging, QString* why)
{
    QProcess install;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), staging);
    install.setProcessEnvironment(environment);
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), { QStringLiteral("--install"), qEnvironmentVariable("KIVO_BUILD_DIR") });
    if (!install.waitForFinished(180000) || install.exitCode() != 0) {
        *why = QStringLiteral("cmake --install failed: ") + QString::fromUtf8(install.readAll());
        return {};
    }
    for (QDirIterator it(staging, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        if (!file.endsWith(QStringLiteral("share/applications/com.norrix.kivo.desktop")))
            continue;
        QSettings entry(file, QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        // The entry names the program by the prefix it was configured for; the staging
        // folder stands in front of that prefix.
        const QString program = staging + entry.value(QStringLiteral("Exec")).toString().section(u' ', 0, 0);
        if (!QFileInfo(program).isExecutable())
            *why = QStringLiteral("the desktop entry starts %1, which is not there").arg(program);
        return QFileInfo(program).isExecutable() ? program : QString();
    }
    *why = QStringLiteral("the install holds no desktop entry");
    return {};
}

// ---- X windows, the pointer and the keys ----

inline QStringList visibleWindows(const QString& title)
{
    return xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       QStringLiteral("^%1$").arg(QRegularExpression::escape(title)) })
        .split(u'\n', Qt::SkipEmptyParts);
}

// Where a window's contents are on the screen (xdotool's own geometry is off by the
// frame under a reparenting window manager).
inline std::optional<QRect> windowGeometry(const QString& id)
{
    const QString info = run(QStringLiteral("xwininfo"), { QStringLiteral("-id"), id });
    const auto value = [&](const char* key) {
        const QRegularExpression line(QStringLiteral("^\\s*%1:\\s*(-?\\d+)$").arg(QLatin1String(key)),
            QRegularExpression::MultilineOption);
        const auto match = line.match(info);
        return match.hasMatch() ? std::optional(match.captured(1).toInt()) : std::nullopt;
    };
    const auto x = value("Absolute upper-left X"), y = value("Absolute upper-left Y");
    const auto w = value("Width"), h = value("Height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

inline void clickAt(QPoint at)
{
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()) });
    xdotool({ QStringLiteral("click"), QStringLiteral("1") });
}

inline void moveTo(QPoint at)
{
    xdotool({ QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()) });
}

inline void pressKeys(const QString& keys) { xdotool({ QStringLiteral("key"), keys }); }

// Lets `seconds` of a person's time pass, with the event loop running.
inline void linger(double seconds)
{
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.elapsed() >= qint64(seconds * 1000); }, int(seconds * 1000) + 1000);
}

// ---- Pictures of the screen ----

inline QString shotsFolder()
{
    const QString folder = qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/day-shots/morning");
    QDir().mkpath(folder);
    return folder;
}

// The whole screen now, kept as <build>/day-shots/morning/<name>.png.
inline QImage screenshot(const QString& name)
{
    const QString path = shotsFolder() + u'/' + name + QStringLiteral(".png");
    QFile::remove(path);
    run(QStringLiteral("ffmpeg"),
        { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("x11grab"),
            QStringLiteral("-i"), qEnvironmentVariable("DISPLAY"), QStringLiteral("-frames:v"), QStringLiteral("1"),
            QStringLiteral("-y"), path },
        30000);
    return QImage(path);
}

// A loose likeness of a window's picture with its reference in tests/day/references:
// the same size within a few pixels, and the same layout of light and dark on a coarse
// grid, so that fonts, the clock and moving pictures do not matter.
// KIVO_WRITE_REFERENCES=1 writes the reference instead.
inline ::testing::AssertionResult looksLikeReference(const QString& name, const QImage& picture)
{
    if (picture.isNull())
        return ::testing::AssertionFailure() << "no picture of " << name.toStdString();
    const QString path = kivo::test::sourceDir() + QStringLiteral("/tests/day/references/") + name + QStringLiteral(".png");
    if (qEnvironmentVariableIsSet("KIVO_WRITE_REFERENCES")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        picture.save(path);
        return ::testing::AssertionSuccess();
    }
    const QImage reference(path);
    if (reference.isNull())
        return ::testing::AssertionFailure() << "no reference " << path.toStdString();
    if (std::abs(reference.width() - picture.width()) > 8 || std::abs(reference.height() - picture.height()) > 8)
        return ::testing::AssertionFailure() << name.toStdString() << " is " << picture.width() << "x"
                                             << picture.height() << ", its reference " << reference.width() << "x"
                                             << reference.height();
    const QSize grid(16, 10);
    const QImage a = picture.convertToFormat(QImage::Format_Grayscale8).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = reference.convertToFormat(QImage::Format_Grayscale8).scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int differing = 0;
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x)
            if (std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 48)
                ++differing;
    if (differing > grid.width() * grid.height() / 8) {
        picture.save(shotsFolder() + u'/' + name + QStringLiteral(".differs.png"));
        return ::testing::AssertionFailure() << name.toStdString() << " differs from its reference in " << differing
                                             << " of " << grid.width() * grid.height() << " cells";
    }
    return ::testing::AssertionSuccess();
}

// The part of the screen a window covers. Of several windows with the title the smallest
// is taken: Kivo's overlays (the window picker, the staged moment) share its title and
// cover the screen, the window a person reads lies beneath them.
inline QImage windowPicture(const QImage& screen, const QString& title)
{
    std::optional<QRect> smallest;
    for (const QString& id : visibleWindows(title)) {
        const auto rect = windowGeometry(id);
        if (rect && (!smallest || qint64(rect->width()) * rect->height() < qint64(smallest->width()) * smallest->height()))
            smallest = rect;
    }
    return smallest ? screen.copy(*smallest) : QImage();
}

// ---- The tray: Kivo's item and its menu, as the tray host reads them ----

inline QString trayItem()
{
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus());
    const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
    return items.size() == 1 ? items.first().section(u'/', 0, 0) : QString();
}

struct TrayEntry {
    int id = 0;
    QString label;
    bool enabled = true;
};

inline QList<TrayEntry> trayMenu()
{
    const QString item = trayItem();
    if (item.isEmpty())
        return {};
    const QString layout = run(QStringLiteral("gdbus"),
        { "call", "--session", "-d", item, "-o", "/MenuBar", "-m", "com.canonical.dbusmenu.GetLayout", "0", "--", "-1",
            "@as []" });
    QList<TrayEntry> entries;
    const QRegularExpression entry(QStringLiteral("\\((\\d+), \\{([^{}]*)\\}"));
    const QRegularExpression label(QStringLiteral("'label': <'([^']*)'>"));
    for (auto it = entry.globalMatch(layout); it.hasNext();) {
        const auto match = it.next();
        const auto named = label.match(match.captured(2));
        if (!named.hasMatch())
            continue;
        entries.append({ match.captured(1).toInt(), named.captured(1),
            !match.captured(2).contains(QStringLiteral("'enabled': <false>")) });
    }
    return entries;
}

// The labels a person can pick now (a disabled entry is left out).
inline QStringList trayLabels()
{
    QStringList labels;
    for (const TrayEntry& entry : trayMenu())
        if (entry.enabled)
            labels << entry.label;
    return labels;
}

// Picks the enabled entry `label` in the tray's menu, as the tray host does for a click.
inline bool pickFromTray(const QString& label)
{
    for (const TrayEntry& entry : trayMenu()) {
        if (entry.label != label || !entry.enabled)
            continue;
        run(QStringLiteral("gdbus"),
            { "call", "--session", "-d", trayItem(), "-o", "/MenuBar", "-m", "com.canonical.dbusmenu.Event",
                QString::number(entry.id), "clicked", "<0>", "0" });
        return true;
    }
    return false;
}

// ---- The accessibility tree (AT-SPI) ----

struct Accessible {
    QString service;
    QString path;
};

// Kivo's windows as a screen reader reads them, over the accessibility bus that
// at-spi-bus-launcher keeps for the session.
class AccessibilityTree
{
public:
    // Starts the accessibility bus on the session bus and connects to it.
    bool start(QString* why)
    {
        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        if (!QFileInfo(launcher).isExecutable()) {
            *why = QStringLiteral("at-spi-bus-launcher is not installed (run scripts/setup)");
            return false;
        }
        launcher_ = std::make_unique<Helper>(launcher, QStringList { QStringLiteral("--launch-immediately") });
        QString address;
        waitUntil(
            [&] {
                QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                    QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
                const QDBusReply<QString> reply = bus.call(QStringLiteral("GetAddress"));
                address = reply.isValid() ? reply.value() : QString();
                return !address.isEmpty();
            },
            20000);
        if (address.isEmpty()) {
            *why = QStringLiteral("the accessibility bus did not start");
            return false;
        }
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("kivo-day-a11y")));
        if (!connection_->isConnected()) {
            *why = QStringLiteral("could not connect to the accessibility bus at ") + address;
            return false;
        }
        return true;
    }

    QList<Accessible> children(const Accessible& node) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            node.service, node.path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        const QDBusMessage reply = connection_->call(call, QDBus::Block, 5000);
        QList<Accessible> found;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return found;
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString service;
            QDBusObjectPath path;
            list.beginStructure();
            list >> service >> path;
            list.endStructure();
            found.append({ service, path.path() });
        }
        list.endArray();
        return found;
    }

    QString name(const Accessible& node) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << QStringLiteral("org.a11y.atspi.Accessible") << QStringLiteral("Name");
        const QDBusMessage reply = connection_->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant().toString();
    }

    // On the screen, in X's coordinates.
    QRect extents(const Accessible& node) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            node.service, node.path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"));
        call << uint(0);
        const QDBusMessage reply = connection_->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QDBusArgument box = reply.arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        box.beginStructure();
        box >> x >> y >> w >> h;
        box.endStructure();
        return QRect(x, y, w, h);
    }

    // Whether the element is on screen now (AT-SPI's "showing" state); a closed window
    // of Kivo stays in the tree but is not showing.
    bool showing(const Accessible& node) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            node.service, node.path, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        const QDBusMessage reply = connection_->call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return false;
        const QDBusArgument states = reply.arguments().first().value<QDBusArgument>();
        QList<uint> words;
        states >> words;
        constexpr uint kShowing = 25;
        return !words.isEmpty() && (words.first() & (1u << kShowing));
    }

    // Every application on the accessibility bus.
    QList<Accessible> applications() const
    {
        return children({ QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root") });
    }

    // The first element on screen, breadth first under the top-level window titled
    // `window` (any window when empty), whose name `matches`.
    std::optional<Accessible> find(const std::function<bool(const QString&)>& matches, const QString& window = {}) const
    {
        std::deque<std::pair<Accessible, int>> queue;
        for (const Accessible& app : applications())
            for (const Accessible& top : children(app))
                if ((window.isEmpty() || name(top) == window) && showing(top))
                    queue.push_back({ top, 0 });
        int visited = 0;
        while (!queue.empty() && visited < 4000) {
            const auto [node, depth] = queue.front();
            queue.pop_front();
            ++visited;
            if (matches(name(node)) && !extents(node).isEmpty())
                return node;
            if (depth < 40)
                for (const Accessible& child : children(node))
                    queue.push_back({ child, depth + 1 });
        }
        return std::nullopt;
    }

    // Every name on screen, for a failure's message.
    QStringList names() const
    {
        QStringList found;
        find([&](const QString& name) {
            if (!name.isEmpty())
                found << name;
            return false;
        });
        return found;
    }

    std::optional<Accessible> named(const QString& wanted, const QString& window = {}) const
    {
        return find([&](const QString& name) { return name == wanted; }, window);
    }

    // Waits for the element `wanted` to show, then clicks its centre as a person would.
    ::testing::AssertionResult click(const QString& wanted, const QString& window = {}, int timeoutMs = 30000) const
    {
        std::optional<Accessible> node;
        waitUntil([&] { return (node = named(wanted, window)).has_value(); }, timeoutMs);
        if (!node)
            return ::testing::AssertionFailure() << "no \"" << wanted.toStdString() << "\" on screen in \""
                                                 << window.toStdString() << "\"";
        clickAt(extents(*node).center());
        return ::testing::AssertionSuccess();
    }

private:
    std::unique_ptr<Helper> launcher_;
    std::unique_ptr<QDBusConnection> connection_;
};

} // namespace day
