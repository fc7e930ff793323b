#pragma once

#include "library/folders/KivoRecord.h"

#include <QString>
#include <QStringList>

#include <optional>

// The state of the kivos folder as the library shows it.
struct KivosFolderState {
    enum class Kind { unreadable, readable, missing };
    Kind kind = Kind::readable;
    QString reason; // unreadable only

    bool operator==(const KivosFolderState&) const = default;
    static KivosFolderState unreadable(const QString& reason) { return { Kind::unreadable, reason }; }
    static KivosFolderState readable() { return { Kind::readable, {} }; }
    static KivosFolderState missing() { return { Kind::missing, {} }; }
};

// How the files of one kivo are named and recognised in the kivos folder.
namespace KivoSidecars
{

enum class Role { raw, staged, camera };

struct Movie {
    Role role = Role::raw;
    QString base; // the kivo's base name
    QString stem; // the file name without ".mov"
};

// A movie of the library: the extension is exactly "mov" (an upper-case MOV is
// not); ".staged" and ".camera" endings are matched without regard to case.
std::optional<Movie> movie(const QString& fileName);

// A file still being written ("<name>.partial-XXXXXXXX") or a finished one parked
// aside while it was replaced ("<name>.partial-replaced-XXXXXXXX"): exactly eight
// characters after the hyphen, hexadecimal as a UUID's string gives them.
enum class Partial { none, partial, parked };
Partial partial(const QString& fileName);

// The voiceover files of the kivo `base` in `folder` that exist, in the order of
// its edits file; never fails.
QStringList voiceoverURLs(const QString& base, const QString& folder);

} // namespace KivoSidecars
