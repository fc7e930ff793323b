#pragma once

#include "platform/files/Files.h"
#include "platform/media/MediaTime.h"
#include "voiceover/VoiceoverFailure.h"

#include <QDateTime>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

// Where voiceovers are written while they record (the ".inflight" folder inside
// the voiceover folder), how they are named, and the salvage at launch of those
// a quit left behind. No state: every call works on the disk as it finds it.
namespace VoiceoverStash
{

// The voiceover folder: "Voiceovers" in the projects folder.
QString folder();
// The in-flight folder inside a voiceover folder.
QString inflightFolder(const QString& voiceoverFolder);

// Makes sure the in-flight folder exists and can be written.
std::expected<void, VoiceoverFailure> prepare(const QString& voiceoverFolder);

// "Voiceover yyyy-MM-dd 'at' HH.mm.ss.caf" in `now`'s time zone, in C-locale digits.
QString filename(const QDateTime& now);

// `path` as shown to people, with the home folder as "~".
QString readable(const QString& path);

// Moves a file to `to` (never over an existing file), by a copy across file systems.
platform::files::Result<void> moveFile(const QString& from, const QString& to);

// Moves a file to `to`, making its folder; never over an existing file. Logs and
// gives false when it cannot.
bool moved(const QString& from, const QString& to);

// Moves a file into `folder` as `base` + "." + `extension`, or, while that name is
// taken, `base` + " 2", " 3", ...; the path it went to, or nothing (logged).
std::optional<QString> movedToFreeName(
    const QString& from, const QString& folder, const QString& base, const QString& extension);

struct Salvaged {
    QString url;
    double duration = 0;
    bool operator==(const Salvaged&) const = default;
};

struct Salvage {
    std::vector<Salvaged> recovered; // in the order processed
    std::vector<QString> damaged; // new locations, in the order processed
    int removedEmpty = 0;

    // What to tell the person: nothing, or one sentence on the recovered files
    // and one on the damaged ones.
    QStringList sentences() const;
};

using Measure = std::function<std::optional<double>(const QString&)>;

// Moves what a quit left in the in-flight folder out into the voiceover folder:
// readable files as "(recovered)", unreadable ones as "(damaged)"; empty files are
// removed. Only regular files are touched, never through a link: a folder or
// anything else inside stays where it is.
Salvage salvage(const QString& voiceoverFolder, const Measure& measure = {});

} // namespace VoiceoverStash

// Where on the kivo's timeline a recorded voiceover's first sample belongs.
struct VoiceoverAnchor {
    double projectTimeAtPress = 0;
    platform::media::MediaTime pressedAt;
    platform::media::MediaTime firstSampleAt;
    double inputLatency = 0;

    // The press time moved by the measured delay of the first sample less the
    // input latency; the press time alone when that delay lies outside -0.5 ... 2 s.
    double start() const;
};
