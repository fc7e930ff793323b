#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the recordings library lives on disk, and how a folder is shown to the person.
struct StorageRoot {
    QString movies; // the user's Videos folder
    QString kivosFolderName = QStringLiteral("Kivo"); // "Kivos" while the legacy folder is still the library

    bool operator==(const StorageRoot&) const = default;

    // The library folder: `movies` joined with `kivosFolderName`.
    QString kivosFolder() const;

    // The root for this user; `home` is the home folder path (callers pass the
    // process's). Creates nothing.
    static StorageRoot direct(const QString& home);
    // The same, given the Videos folders the system reports for the user (the
    // first one wins); with none it falls back to "Videos" inside `home` and says so in the log.
    static StorageRoot direct(const QString& home, const QStringList& userMoviesFolders);

    // The home folder of the user's account record, which can differ from the
    // process's HOME; none when the record has no home. Computed once.
    static std::optional<QString> realHome();

    // `path` for display, with the home folder shown as "~" (symbolic links are
    // resolved on both sides first).
    static QString readablePath(const QString& path, const std::optional<QString>& home);

    // A folder under HOME as a row of crumbs ("Videos › Kivo"); the home
    // itself gives "~" and a folder elsewhere its full path.
    static QString crumb(const QString& path);
};
