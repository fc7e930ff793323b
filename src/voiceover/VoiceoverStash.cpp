#include "voiceover/VoiceoverStash.h"

#include "capture/KivoFailure.h"
#include "library/folders/ProjectStore.h"
#include "library/folders/StorageRoot.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/paths/Paths.h"
#include "voiceover/VoiceoverFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace VoiceoverStash
{

namespace
{

void logStuck(const QString& description, const QString& from)
{
    platform::log::write(QStringLiteral("Kivo: a recovered voiceover could not be moved out of the in-flight folder (")
        + description + QStringLiteral("). It is still at ") + from + QStringLiteral("."));
}

} // namespace

// Across file systems the copy is made whole and synced before the original goes.
platform::files::Result<void> moveFile(const QString& from, const QString& to)
{
    return platform::files::moveFileNoReplace(from, to);
}

namespace
{

QString baseName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString extension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

} // namespace

QString folder()
{
    return QDir(ProjectStore::folder()).filePath(QStringLiteral("Voiceovers"));
}

QString inflightFolder(const QString& voiceoverFolder)
{
    return QDir(voiceoverFolder).filePath(QStringLiteral(".inflight"));
}

std::expected<void, VoiceoverFailure> prepare(const QString& voiceoverFolder)
{
    const QString inflight = inflightFolder(voiceoverFolder);
    if (auto made = platform::files::makeFolder(inflight); !made)
        return std::unexpected(VoiceoverFailure::folderUnwritable(readable(voiceoverFolder), made.error().message));
    if (platform::files::injectedFailure(inflight) != 0 || ::access(QFile::encodeName(inflight).constData(), W_OK) != 0)
        return std::unexpected(VoiceoverFailure::folderUnwritable(readable(voiceoverFolder),
            QStringLiteral("the folder is there and this computer will not let Kivo write in it")));
    return {};
}

QString filename(const QDateTime& now)
{
    return QStringLiteral("Voiceover ") + QLocale::c().toString(now, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"))
        + QStringLiteral(".caf");
}

QString readable(const QString& path)
{
    const std::optional<QString> home = StorageRoot::realHome();
    return StorageRoot::readablePath(path, home ? home : std::optional<QString>(platform::paths::home()));
}

bool moved(const QString& from, const QString& to)
{
    auto made = platform::files::makeFolder(QFileInfo(to).absolutePath());
    auto done = made ? moveFile(from, to) : made;
    if (!done) {
        logStuck(done.error().message, from);
        return false;
    }
    return true;
}

std::optional<QString> movedToFreeName(
    const QString& from, const QString& folder, const QString& base, const QString& extension)
{
    if (auto made = platform::files::makeFolder(folder); !made) {
        logStuck(made.error().message, from);
        return std::nullopt;
    }
    constexpr int kMaxAttempts = 10000;
    for (int n = 1; n <= kMaxAttempts; ++n) {
        const QString name
            = n == 1 ? base + QLatin1Char('.') + extension : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
        const QString to = QDir(folder).filePath(name);
        auto done = moveFile(from, to);
        if (done)
            return to;
        if (done.error().code != EEXIST) {
            logStuck(done.error().message, from);
            return std::nullopt;
        }
    }
    logStuck(QStringLiteral("every name is taken"), from);
    return std::nullopt;
}

Salvage salvage(const QString& voiceoverFolder, const Measure& measureGiven)
{
    const Measure measure = measureGiven ? measureGiven : Measure(VoiceoverFormat::measure);
    Salvage result;
    const QDir inflight(inflightFolder(voiceoverFolder));
    if (!inflight.exists())
        return result;
    QStringList names = inflight.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        const QString path = inflight.filePath(name);
        // Only what a recording leaves: a regular file, looked at without following
        // a link. A folder or anything else put here is not ours to remove or move.
        struct stat st {
        };
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_size == 0) {
            if (platform::files::removeFile(path))
                ++result.removedEmpty;
            continue;
        }
        const QString base = baseName(name);
        QString ext = extension(name);
        if (ext.isEmpty())
            ext = QStringLiteral("caf");
        const std::optional<double> duration = measure(path);
        if (duration && *duration >= 0.2) {
            if (auto to = movedToFreeName(path, voiceoverFolder, base + QStringLiteral(" (recovered)"), ext))
                result.recovered.push_back({ *to, *duration });
        } else if (auto to = movedToFreeName(path, voiceoverFolder, base + QStringLiteral(" (damaged)"), ext)) {
            result.damaged.push_back(*to);
        }
    }
    return result;
}

QStringList Salvage::sentences() const
{
    QStringList out;
    if (!recovered.empty()) {
        double total = 0;
        for (const Salvaged& one : recovered)
            total += one.duration;
        const QString opening = recovered.size() == 1
            ? QStringLiteral("A voiceover was still recording when Kivo last quit.")
            : QString::number(recovered.size())
                + QStringLiteral(" voiceovers were still recording when Kivo last quit.");
        out << opening + QLatin1Char(' ') + KivoFailure::spoken(total)
                + QStringLiteral(" of it survived and is in your Kivo Projects folder, under Voiceovers, with "
                                 "\u201Crecovered\u201D in the name. Drag it onto an audio track to use it.");
    }
    if (!damaged.empty()) {
        QStringList names;
        for (const QString& path : damaged)
            names << QStringLiteral("\u201C") + QFileInfo(path).fileName() + QStringLiteral("\u201D");
        out << names.join(QStringLiteral(", "))
                + QStringLiteral(" was left behind by a voiceover that did not finish and will not open. It has "
                                 "been moved to your Kivo Projects folder, under Voiceovers, rather than deleted, "
                                 "in case another app can read it.");
    }
    return out;
}

} // namespace VoiceoverStash

double VoiceoverAnchor::start() const
{
    if (!std::isfinite(projectTimeAtPress))
        return 0;
    double offset = (firstSampleAt - pressedAt).seconds();
    if (std::isfinite(inputLatency))
        offset -= inputLatency;
    if (!std::isfinite(offset) || offset < -0.5 || offset > 2.0)
        return std::max(0.0, projectTimeAtPress);
    return std::max(0.0, projectTimeAtPress + offset);
}
