#pragma once

// The desk both halves of the day sit at: programs beside the test, the installed app's
// desktop entry, a person's pointer and keys (xdotool), pictures of the screen kept per
// step and loosely compared with references, and Kivo's windows as a screen reader reads
// them (AT-SPI).

#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kivo::day
{

using kivo::test::waitUntil;

// What `program` writes out, given up on after `timeoutMs`.
inline QString output(const QString& program, const QStringList& arguments, int timeoutMs = 20000)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A program beside the test (window manager, compositor, a voice), ended with its owner.
class Helper
{
public:
    explicit Helper(const QString& program, const QStringList& arguments = {})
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

// The command line of the installed desktop entry under `root`, split as the desktop
// splits it; empty when there is no entry.
inline QStringList desktopEntryCommand(const QString& entryPath)
{
    if (!QFileInfo::exists(entryPath))
        return {};
    QSettings entry(entryPath, QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    return QProcess::splitCommand(entry.value(QStringLiteral("Exec")).toString());
}

// ---- The pointer and the keys ----

inline bool xdo(const QStringList& arguments) { return kivo::test::runProgram(QStringLiteral("xdotool"), arguments) == 0; }

inline bool moveTo(QPoint at) { return kivo::test::movePointer(at); }

inline bool clickAt(QPoint at, int button = 1, int times = 1) { return kivo::test::clickPointer(at, button, times); }

// A drag of the left button from `from` to `to` in small steps, as a hand moves.
inline bool dragFrom(QPoint from, QPoint to)
{
    if (!moveTo(from) || !xdo({ "mousedown", "1" }))
        return false;
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        moveTo(at);
    }
    return xdo({ "mouseup", "1" });
}

inline bool keys(const QString& chord) { return xdo({ "key", "--clearmodifiers", chord }); }

// Lets `seconds` of a person's time pass, with the event loop running.
inline void linger(double seconds)
{
    QElapsedTimer clock;
    clock.start();
    waitUntil([&] { return clock.elapsed() >= qint64(seconds * 1000); }, int(seconds * 1000) + 1000);
}

// ---- Pictures of the screen ----

// Where one part of the day keeps what it saw: <build>/day-shots/<part>.
inline QString keptFolder(const QString& part)
{
    const QString folder = qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/day-shots/") + part;
    QDir().mkpath(folder);
    return folder;
}

// The whole screen now, kept as <folder>/<name>.png.
inline QImage screenshotInto(const QString& folder, const QString& name)
{
    const QString path = folder + u'/' + name + QStringLiteral(".png");
    QFile::remove(path);
    kivo::test::runProgram(QStringLiteral("ffmpeg"),
        { "-loglevel", "error", "-y", "-f", "x11grab", "-i", qEnvironmentVariable("DISPLAY"), "-frames:v", "1", path },
        nullptr, 30000);
    return QImage(path);
}

// A loose likeness of a window's picture with its reference tests/day/references/<name>.png:
// the same size within `sizeSlack` pixels, and the same layout of light and dark on a
// coarse grid, so that fonts, clocks and moving pictures do not matter. A picture that
// differs is kept in `folder` to be looked at. KIVO_WRITE_REFERENCES=1 writes the
// reference instead.
inline ::testing::AssertionResult looksLikeReference(
    const QString& name, const QImage& picture, const QString& folder, int sizeSlack = 8)
{
    if (picture.isNull())
        return ::testing::AssertionFailure() << "no picture of " << name.toStdString();
    const QString path = kivo::test::sourceDir() + QStringLiteral("/tests/day/references/") + name + QStringLiteral(".png");
    if (qEnvironmentVariableIsSet("KIVO_WRITE_REFERENCES")) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return picture.save(path) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "not written";
    }
    const QImage reference(path);
    if (reference.isNull())
        return ::testing::AssertionFailure() << "no reference " << path.toStdString();
    if (std::abs(reference.width() - picture.width()) > sizeSlack
        || std::abs(reference.height() - picture.height()) > sizeSlack)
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
        picture.save(folder + u'/' + name + QStringLiteral(".differs.png"));
        return ::testing::AssertionFailure() << name.toStdString() << " differs from its reference in " << differing
                                             << " of " << grid.width() * grid.height() << " cells";
    }
    return ::testing::AssertionSuccess();
}

// ---- The accessibility tree (AT-SPI) ----

// One object on the accessibility bus: its owner's bus name and its path.
struct AtspiRef {
    QString service;
    QDBusObjectPath path;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const AtspiRef& ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiRef& ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

} // namespace kivo::day

Q_DECLARE_METATYPE(kivo::day::AtspiRef)
Q_DECLARE_METATYPE(QList<kivo::day::AtspiRef>)

namespace kivo::day
{

// What the accessibility bus says of one element.
struct Element {
    AtspiRef ref;
    QString name;
    QString role;
    QRect extents; // on the screen
    bool showing = false;
    bool enabled = false;
    int depth = 0;

    QPoint centre() const { return extents.center(); }
};

// The roles' numbers as AT-SPI's Role enum has them, for the ones the day asks for.
inline QString roleName(uint role)
{
    switch (role) {
    case 11: return QStringLiteral("dialog");
    case 16: return QStringLiteral("filler");
    case 22: return QStringLiteral("frame");
    case 27: return QStringLiteral("label");
    case 29: return QStringLiteral("list");
    case 30: return QStringLiteral("list item");
    case 33: return QStringLiteral("menu item");
    case 39: return QStringLiteral("panel");
    case 41: return QStringLiteral("pane");
    case 43: return QStringLiteral("push button");
    case 44: return QStringLiteral("radio button");
    case 51: return QStringLiteral("slider");
    case 62: return QStringLiteral("toggle button");
    case 69: return QStringLiteral("window");
    case 75: return QStringLiteral("application");
    case 79: return QStringLiteral("entry");
    case 88: return QStringLiteral("page tab");
    default: return QStringLiteral("role %1").arg(role);
    }
}

// The session's accessibility bus and the applications on it, as a screen reader reads them.
class Accessibility
{
public:
    // Connects to the session's accessibility bus, starting at-spi-bus-launcher when the
    // session bus cannot start it itself.
    bool connect(QString* why = nullptr)
    {
        qDBusRegisterMetaType<AtspiRef>();
        qDBusRegisterMetaType<QList<AtspiRef>>();
        QString address = busAddress(2000);
        if (address.isEmpty()) {
            const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
            if (!QFileInfo(launcher).isExecutable())
                return fail(why, QStringLiteral("at-spi-bus-launcher is not installed (run scripts/setup)"));
            launcher_ = std::make_unique<Helper>(launcher, QStringList { QStringLiteral("--launch-immediately") });
            address = busAddress(20000);
        }
        if (address.isEmpty())
            return fail(why, QStringLiteral("the accessibility bus did not start"));
        bus_ = QDBusConnection::connectToBus(address, QStringLiteral("kivo-day-a11y"));
        if (!bus_.isConnected())
            return fail(why, QStringLiteral("could not connect to the accessibility bus at ") + address);
        return true;
    }

    QList<AtspiRef> applications() const
    {
        return children({ QStringLiteral("org.a11y.atspi.Registry"),
            QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root")) });
    }

    QList<AtspiRef> children(const AtspiRef& of) const
    {
        const QDBusMessage reply = call(of, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        QList<AtspiRef> out;
        reply.arguments().first().value<QDBusArgument>() >> out;
        return out;
    }

    QString name(const AtspiRef& of) const { return property(of, QStringLiteral("Name")).toString(); }

    // On the screen, in X's coordinates.
    QRect extents(const AtspiRef& of) const
    {
        const QDBusMessage reply = call(
            of, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), { QVariant::fromValue(0u) });
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        const QDBusArgument box = reply.arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        box.beginStructure();
        box >> x >> y >> w >> h;
        box.endStructure();
        return QRect(x, y, w, h);
    }

    // AT-SPI's state bits of the element (the first word); 0 when it does not answer.
    uint states(const AtspiRef& of) const
    {
        const QDBusMessage reply = call(of, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return 0;
        QList<uint> words;
        reply.arguments().first().value<QDBusArgument>() >> words;
        return words.isEmpty() ? 0 : words.first();
    }
    // On screen now; a closed window of Kivo stays in the tree but is not showing.
    bool showing(const AtspiRef& of) const { return states(of) & (1u << kShowing); }

    Element element(const AtspiRef& of, int depth = 0) const
    {
        Element out;
        out.ref = of;
        out.depth = depth;
        out.name = name(of);
        const QDBusMessage role = call(of, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
        if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
            out.role = roleName(role.arguments().first().toUInt());
        const uint bits = states(of);
        out.enabled = bits & (1u << kEnabled);
        out.showing = bits & (1u << kShowing);
        out.extents = extents(of);
        return out;
    }

    // Every element under `root`, depth first; a branch that is not showing is left out.
    std::vector<Element> walk(const AtspiRef& root, int depth = 0, int limit = 4000) const
    {
        std::vector<Element> out;
        walkInto(root, depth, limit, out);
        return out;
    }

    QString dump(const std::vector<Element>& elements) const
    {
        QString out;
        for (const Element& e : elements)
            out += QString(e.depth * 2, QLatin1Char(' '))
                + QStringLiteral("%1 \"%2\" %3,%4 %5x%6%7%8\n")
                      .arg(e.role, e.name)
                      .arg(e.extents.x())
                      .arg(e.extents.y())
                      .arg(e.extents.width())
                      .arg(e.extents.height())
                      .arg(e.showing ? QString() : QStringLiteral(" hidden"))
                      .arg(e.enabled ? QString() : QStringLiteral(" disabled"));
        return out;
    }

    bool doAction(const AtspiRef& of, int index = 0) const
    {
        const QDBusMessage reply
            = call(of, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), { QVariant(index) });
        return !reply.arguments().isEmpty() && reply.arguments().first().toBool();
    }

    // The first element on screen, breadth first under the showing top-level windows
    // titled `window` (any window when empty) of every application, whose name `matches`.
    std::optional<AtspiRef> find(const std::function<bool(const QString&)>& matches, const QString& window = {}) const
    {
        std::deque<std::pair<AtspiRef, int>> queue;
        for (const AtspiRef& app : applications())
            for (const AtspiRef& top : children(app))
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
                for (const AtspiRef& child : children(node))
                    queue.push_back({ child, depth + 1 });
        }
        return std::nullopt;
    }

    std::optional<AtspiRef> named(const QString& wanted, const QString& window = {}) const
    {
        return find([&](const QString& name) { return name == wanted; }, window);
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

    // Waits for the element `wanted` to show, then clicks its centre as a person would.
    ::testing::AssertionResult click(const QString& wanted, const QString& window = {}, int timeoutMs = 30000) const
    {
        std::optional<AtspiRef> node;
        waitUntil([&] { return (node = named(wanted, window)).has_value(); }, timeoutMs);
        if (!node)
            return ::testing::AssertionFailure() << "no \"" << wanted.toStdString() << "\" on screen in \""
                                                 << window.toStdString() << "\"";
        clickAt(extents(*node).center());
        return ::testing::AssertionSuccess();
    }

private:
    static constexpr uint kEnabled = 8;
    static constexpr uint kShowing = 25;

    static bool fail(QString* why, const QString& reason)
    {
        if (why)
            *why = reason;
        return false;
    }

    static QString busAddress(int timeoutMs)
    {
        QString address;
        waitUntil(
            [&] {
                QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                    QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
                const QDBusReply<QString> reply = bus.call(QStringLiteral("GetAddress"));
                address = reply.isValid() ? reply.value() : QString();
                return !address.isEmpty();
            },
            timeoutMs);
        return address;
    }

    void walkInto(const AtspiRef& of, int depth, int& limit, std::vector<Element>& out) const
    {
        if (--limit < 0)
            return;
        Element e = element(of, depth);
        const bool showing = e.showing || depth <= 1;
        out.push_back(std::move(e));
        if (!showing)
            return;
        for (const AtspiRef& child : children(of))
            walkInto(child, depth + 1, limit, out);
    }

    QDBusMessage call(const AtspiRef& of, const QString& interface, const QString& method,
        const QVariantList& arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(of.service, of.path.path(), interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 5000);
    }

    QVariant property(const AtspiRef& of, const QString& name) const
    {
        const QDBusMessage reply = call(of, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            { QStringLiteral("org.a11y.atspi.Accessible"), name });
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    std::unique_ptr<Helper> launcher_;
    QDBusConnection bus_ { QStringLiteral("none") };
};

} // namespace kivo::day
