#pragma once

#include <QString>

#include <optional>

namespace platform::desktop
{

// The user default that names a desktop picture for Kivo to use, whatever the desktop.
inline constexpr const char* kWallpaperSettingKey = "desktopPicturePath";

// The picture on the desktop, as the path of a local regular file, or none. Linux has
// no common way to ask: the setting above comes first; then, by XDG_CURRENT_DESKTOP,
// GNOME's background settings (through GIO; its dark picture under the dark scheme),
// KDE Plasma's desktop configuration or Xfce's. Anything else, a slideshow, or a
// picture that is not a local file gives none.
std::optional<QString> wallpaperPath();

// The parts, for tests.
namespace detail
{
std::optional<QString> fromGnome();
// `appletsrc`: the text of plasma-org.kde.plasma.desktop-appletsrc.
std::optional<QString> fromKdeConfig(const QByteArray& appletsrc);
// `channel`: the text of xfce4-desktop.xml.
std::optional<QString> fromXfceChannel(const QByteArray& channel);
// A picture named by a URI or path: the local regular file, or none.
std::optional<QString> usablePicture(const QString& uriOrPath);
} // namespace detail

} // namespace platform::desktop
