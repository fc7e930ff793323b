#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>

// How the main window's model names the kivos it opens.
namespace Surfaces::paths
{

// Whether two paths name the same file, however they are written.
inline bool sameFile(const QString& a, const QString& b)
{
    return QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
}

// A kivo's id: its movie's name without the extension.
inline QString idOf(const QString& movieURL) { return QFileInfo(movieURL).completeBaseName(); }

} // namespace Surfaces::paths
