#include "platform/desktop/Wallpaper.h"

#include "MemorySettings.h"

#include "platform/defaults/Defaults.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>

using namespace platform::desktop;
using kivo::test::put;

namespace
{

QString picture(const QString& name = "sea.png")
{
    const QString path = QDir(kivo::test::freshFolder("pictures")).filePath(name);
    put(path, "not really a picture; only its place matters here");
    return path;
}

QString uri(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

} // namespace

TEST(Wallpaper, OnlyALocalRegularFileIsAPicture)
{
    const QString file = picture();
    const QString slideshow = picture("slides.xml");
    const struct {
        QString given;
        std::optional<QString> path;
    } cases[] = {
        { uri(file), file },
        { file, file },
        { "  " + uri(file) + "\n", file },
        { "https://example.com/sea.png", std::nullopt },
        { "file://otherhost" + file, std::nullopt },
        { uri(file + ".missing"), std::nullopt },
        { uri(QFileInfo(file).absolutePath()), std::nullopt },
        { uri(slideshow), std::nullopt },
        { "", std::nullopt },
        { "sea.png", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(detail::usablePicture(c.given), c.path) << c.given.toStdString();
}

TEST(Wallpaper, ReadsKdeAndXfceConfiguration)
{
    const QString file = picture();
    const QByteArray plasma = "[Containments][1]\nImage=file:///not/this\n"
                              "[Containments][1][Wallpaper][org.kde.color][General]\nImage=file:///nor/this\n"
                              "[Containments][1][Wallpaper][org.kde.image][General]\nImage=file:///gone.png\n"
                              "[Containments][2][Wallpaper][org.kde.image][General]\nSlidePaths=x\nImage="
        + uri(file).toUtf8() + "\n";
    EXPECT_EQ(detail::fromKdeConfig(plasma), file);
    EXPECT_EQ(detail::fromKdeConfig("[General]\nImage=" + uri(file).toUtf8()), std::nullopt);

    const QByteArray xfce = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-desktop" version="1.0">
  <property name="backdrop" type="empty">
    <property name="screen0" type="empty">
      <property name="monitorVirtual-1" type="empty">
        <property name="workspace0" type="empty">
          <property name="color-style" type="int" value="0"/>
          <property name="last-image" type="string" value="/gone.png"/>
        </property>
        <property name="workspace1" type="empty">
          <property name="last-image" type="string" value=")"
        + file.toUtf8() + R"("/>
        </property>
      </property>
    </property>
  </property>
</channel>)";
    EXPECT_EQ(detail::fromXfceChannel(xfce), file);
    EXPECT_EQ(detail::fromXfceChannel("<channel><property name="), std::nullopt);
}

TEST(Wallpaper, ReadsGnomeSettingsThroughGio)
{
    ASSERT_TRUE(memorySettingsWith("org.gnome.desktop.background"));

    const QString light = picture("light.png");
    const QString dark = picture("dark.png");
    GSettings* background = g_settings_new("org.gnome.desktop.background");
    GSettings* interface = g_settings_new("org.gnome.desktop.interface");
    g_settings_set_string(background, "picture-uri", uri(light).toUtf8().constData());
    g_settings_set_string(background, "picture-uri-dark", uri(dark).toUtf8().constData());
    EXPECT_EQ(detail::fromGnome(), light);
    g_settings_set_enum(interface, "color-scheme", 1 /* prefer-dark */);
    EXPECT_EQ(detail::fromGnome(), dark);
    // A dark picture that is gone falls back to the light one.
    g_settings_set_string(background, "picture-uri-dark", "file:///gone.png");
    EXPECT_EQ(detail::fromGnome(), light);
    g_settings_set_string(background, "picture-uri", "");
    EXPECT_EQ(detail::fromGnome(), std::nullopt);

    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    g_settings_set_string(background, "picture-uri", uri(light).toUtf8().constData());
    EXPECT_EQ(wallpaperPath(), light);
    g_object_unref(background);
    g_object_unref(interface);
    qunsetenv("XDG_CURRENT_DESKTOP");
}

TEST(Wallpaper, TheSettingComesFirstThenTheDesktopsOwn)
{
    const QString chosen = picture("chosen.png");
    const QString plasmaPicture = picture("plasma.png");
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    put(QDir(config).filePath("plasma-org.kde.plasma.desktop-appletsrc"),
        "[Containments][7][Wallpaper][org.kde.image][General]\nImage=" + uri(plasmaPicture).toUtf8() + "\n");

    qunsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(wallpaperPath(), std::nullopt) << "no known desktop, no setting";
    qputenv("XDG_CURRENT_DESKTOP", "KDE");
    EXPECT_EQ(wallpaperPath(), plasmaPicture);
    ASSERT_TRUE(platform::Defaults::standard().set(kWallpaperSettingKey, uri(chosen)));
    EXPECT_EQ(wallpaperPath(), chosen);
    // A setting that names nothing usable is passed over.
    ASSERT_TRUE(platform::Defaults::standard().set(kWallpaperSettingKey, "/gone.png"));
    EXPECT_EQ(wallpaperPath(), plasmaPicture);
    platform::Defaults::standard().remove(kWallpaperSettingKey);
    qunsetenv("XDG_CURRENT_DESKTOP");
}
