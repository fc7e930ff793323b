#pragma once

// The morning's own desk, beside the one both halves of the day share: the install into a
// staging folder, X windows by title, and the tray host's view of Kivo's item and its menu
// (com.canonical.dbusmenu).

#include "day/DayDesk.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDirIterator>
#include <QRegularExpression>

#include <csignal>

namespace kivo::day
{

// What xdotool writes out (window ids, the display's size).
inline QString xdotool(const QStringList& arguments) { return output(QStringLiteral("xdotool"), arguments); }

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
        // The entry names the program by the prefix it was configured for; the staging
        // folder stands in front of that prefix.
        const QString program = staging + desktopEntryCommand(file).value(0);
        if (!QFileInfo(program).isExecutable())
            *why = QStringLiteral("the desktop entry starts %1, which is not there").arg(program);
        return QFileInfo(program).isExecutable() ? program : QString();
    }
    *why = QStringLiteral("the install holds no desktop entry");
    return {};
}

// ---- X windows ----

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
    const QString info = output(QStringLiteral("xwininfo"), { QStringLiteral("-id"), id });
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

// ---- Pictures of the screen ----

inline QString shotsFolder() { return keptFolder(QStringLiteral("morning")); }

// The whole screen now, kept as <build>/day-shots/morning/<name>.png.
inline QImage screenshot(const QString& name) { return screenshotInto(shotsFolder(), name); }

// Where a window titled `title` is on the screen. Of several windows with the title the
// smallest is taken: Kivo's overlays (the window picker, the staged moment) share its
// title and cover the screen, the window a person reads lies beneath them.
inline std::optional<QRect> windowRect(const QString& title)
{
    std::optional<QRect> smallest;
    for (const QString& id : visibleWindows(title)) {
        const auto rect = windowGeometry(id);
        if (rect && (!smallest || qint64(rect->width()) * rect->height() < qint64(smallest->width()) * smallest->height()))
            smallest = rect;
    }
    return smallest;
}

// The part of the screen the window titled `title` covers; what lies off the screen is
// left out (the record panel reaches below the screen's edge by more or less).
inline QImage windowPicture(const QImage& screen, const QString& title)
{
    const auto rect = windowRect(title);
    return rect ? screen.copy(*rect & screen.rect()) : QImage();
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
    const QString layout = output(QStringLiteral("gdbus"),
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
        output(QStringLiteral("gdbus"),
            { "call", "--session", "-d", trayItem(), "-o", "/MenuBar", "-m", "com.canonical.dbusmenu.Event",
                QString::number(entry.id), "clicked", "<0>", "0" });
        return true;
    }
    return false;
}

} // namespace kivo::day
