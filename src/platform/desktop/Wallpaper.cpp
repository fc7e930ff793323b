#include "platform/desktop/Wallpaper.h"

#include "platform/defaults/Defaults.h"
#include "platform/desktop/GSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>

namespace platform::desktop
{

namespace detail
{

namespace
{

// These configuration files are small; a larger one is not what it should be.
constexpr qint64 kMostConfigBytes = 4 * 1024 * 1024;

QByteArray readConfig(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > kMostConfigBytes)
        return {};
    return file.read(kMostConfigBytes);
}

} // namespace

std::optional<QString> usablePicture(const QString& uriOrPath)
{
    const QString text = uriOrPath.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString path;
    if (text.startsWith(u'/')) {
        path = text;
    } else {
        const QUrl url(text);
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty())
            return std::nullopt;
        path = url.toLocalFile();
    }
    const QFileInfo info(path);
    // A slideshow description is no picture.
    if (!info.isFile() || info.suffix().compare(QLatin1String("xml"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    return info.absoluteFilePath();
}

std::optional<QString> fromGnome()
{
    const bool dark = gsettingsString("org.gnome.desktop.interface", "color-scheme") == QStringLiteral("prefer-dark");
    if (dark) {
        if (auto picture = gsettingsString("org.gnome.desktop.background", "picture-uri-dark"))
            if (auto usable = usablePicture(*picture))
                return usable;
    }
    if (auto picture = gsettingsString("org.gnome.desktop.background", "picture-uri"))
        return usablePicture(*picture);
    return std::nullopt;
}

std::optional<QString> fromKdeConfig(const QByteArray& appletsrc)
{
    // The image plugin's settings of a desktop containment:
    // [Containments][1][Wallpaper][org.kde.image][General] then Image=file:///...
    bool inImageGroup = false;
    for (const QByteArray& raw : appletsrc.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inImageGroup = line.startsWith("[Containments]") && line.endsWith("[Wallpaper][org.kde.image][General]");
            continue;
        }
        if (inImageGroup && line.startsWith("Image=")) {
            if (auto usable = usablePicture(QString::fromUtf8(line.mid(6))))
                return usable;
        }
    }
    return std::nullopt;
}

std::optional<QString> fromXfceChannel(const QByteArray& channel)
{
    // <property name="last-image" type="string" value="/usr/share/backgrounds/..."/>
    // under backdrop/screen0/monitor.../workspace...; the first usable one.
    QXmlStreamReader xml(channel);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("property"))
            continue;
        const auto attributes = xml.attributes();
        if (attributes.value(QLatin1String("name")) == QLatin1String("last-image"))
            if (auto usable = usablePicture(attributes.value(QLatin1String("value")).toString()))
                return usable;
    }
    return std::nullopt;
}

} // namespace detail

std::optional<QString> wallpaperPath()
{
    if (auto chosen = platform::Defaults::standard().stringValue(QLatin1String(kWallpaperSettingKey)))
        if (auto usable = detail::usablePicture(*chosen))
            return usable;

    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper().split(u':');
    for (const QString& desktop : desktops) {
        if (desktop == QLatin1String("GNOME") || desktop == QLatin1String("UNITY") || desktop == QLatin1String("BUDGIE")
            || desktop == QLatin1String("PANTHEON"))
            return detail::fromGnome();
        if (desktop == QLatin1String("KDE"))
            return detail::fromKdeConfig(
                detail::readConfig(QDir(config).filePath(QStringLiteral("plasma-org.kde.plasma.desktop-appletsrc"))));
        if (desktop == QLatin1String("XFCE"))
            return detail::fromXfceChannel(detail::readConfig(
                QDir(config).filePath(QStringLiteral("xfce4/xfconf/xfce-perchannel-xml/xfce4-desktop.xml"))));
    }
    return std::nullopt;
}

} // namespace platform::desktop
