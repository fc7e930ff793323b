#pragma once

#include <QString>

namespace platform::paths
{

// Where an installed Kivo keeps its programs and its data. `cmake --install --prefix P`
// may put it anywhere, whatever prefix the build was made for: an installed kivo finds
// its programs and data from where it runs, under the folders the build was made with.
// A kivo that is not installed (run from its build folder) gets the places of the
// prefix it was built for, never its own folder.
struct InstallLayout {
    QString binFolder; // holds kivo and kivo-camera
    QString dataFolder; // holds kivo/version, kivo/kivo-camera.version, applications/ ...

    // The layout for the running program.
    static InstallLayout current();
    // The layout for `runningBinary`, in a build made for `builtPrefix` with its programs
    // in `builtBinFolder` and its data in `builtDataFolder` (absolute paths). The running
    // program counts as installed when it lies in its prefix's programs folder and the
    // prefix holds Kivo's installed version file.
    static InstallLayout of(const QString& runningBinary, const QString& builtPrefix, const QString& builtBinFolder,
        const QString& builtDataFolder);

    // The file in which an installed Kivo says its version.
    QString versionFile() const { return dataFolder + QStringLiteral("/kivo/version"); }
};

} // namespace platform::paths
