#pragma once

#include "platform/files/Files.h"

#include <QString>

namespace platform::paths
{

QString home();

// The user's Videos folder (the XDG "videos" user directory, ~/Videos by default).
QString moviesFolder();

// Where applications keep their data: $XDG_DATA_HOME, ~/.local/share by default.
QString applicationSupport();

// Kivo's own folder under applicationSupport(): ".../Kivo".
QString kivoSupportFolder();

// The folder the suite's apps share under applicationSupport(): ".../OstrelSuite".
QString suiteFolder();

// Moves a file or folder to the freedesktop Trash; returns where it went. Where no real
// trash can take it (no data folder to make the home trash in), it stays where it was
// and the move fails.
files::Result<QString> moveToTrash(const QString& path);

} // namespace platform::paths
