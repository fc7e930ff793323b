#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// One release of Kivo's release notes.
struct ChangelogEntry {
    QString version; // dotted numbers (4.1.0); also the entry's id
    QString date; // "Oct 14, 2026"
    QString headline;
    QStringList points;

    const QString& id() const { return version; }
    bool operator==(const ChangelogEntry&) const = default;
};

// The release notes compiled into the app, newest first.
namespace Changelog
{

// The same list on every call, built once.
const std::vector<ChangelogEntry>& entries();

// The version the app calls its own: `bundleVersion` when it is not empty, else the
// first entry's version, else "0".
QString currentVersion(const QString& bundleVersion);
// The same for this build (its configured version).
QString currentVersion();

// This build's own version text; empty when it carries none.
QString bundleVersion();

} // namespace Changelog
