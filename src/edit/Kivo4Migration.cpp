#include "edit/Kivo4Migration.h"

#include "edit/KivoEdits.h"
#include "library/folders/ProjectStore.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"

#include <QFileInfo>

namespace
{

// Kivo 3 project files can carry a whole arrangement; read up to this much
// before calling one damaged.
constexpr qint64 kProjectFileReadCapBytes = 64 * 1024 * 1024;

QString fileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

Kivo4Migration::ProjectIndex Kivo4Migration::ProjectIndex::scan(const QString& projectsFolder)
{
    ProjectIndex index;
    // Newest first, so the first file met for an anchor is the one that counts.
    for (const QString& url : ProjectStore::list(projectsFolder)) {
        const auto bytes = platform::files::readWhole(url, kProjectFileReadCapBytes);
        if (!bytes) {
            index.unreadable.push_back({ url, ProjectStore::tidy(bytes.error()) });
            continue;
        }
        const auto file = ProjectStore::HeaderFile::decode(*bytes);
        if (!file) {
            index.unreadable.push_back({ url, ProjectStore::tidy(file.error()) });
            continue;
        }
        const auto& anchor = file->header.anchorKivoID;
        if (anchor && !index.byAnchor.contains(*anchor))
            index.byAnchor.insert(*anchor, url);
    }
    return index;
}

QStringList Kivo4Migration::ProjectIndex::logLines() const
{
    QStringList lines;
    for (const auto& entry : unreadable)
        lines << QStringLiteral("Kivo 4: the Kivo 3 project ") + fileName(entry.url)
                + QStringLiteral(" could not be read ") + QStringLiteral("(") + entry.reason
                + QStringLiteral("), so no kivo shows it. The file was left as it is.");
    return lines;
}

QHash<QString, Kivo4Migration::Standing> Kivo4Migration::standings(
    const std::vector<KivoRecord>& records, const QString& projectsFolder)
{
    const ProjectIndex projects = ProjectIndex::scan(projectsFolder);
    for (const QString& line : projects.logLines())
        platform::log::write(line);
    QHash<QString, Standing> result;
    for (const auto& record : records)
        result.insert(record.id, standing(record, projects));
    return result;
}

Kivo4Migration::Standing Kivo4Migration::standing(const KivoRecord& record, const ProjectIndex& projects)
{
    Standing s;
    if (!record.rawURL) {
        s.kind = Standing::Kind::finishedOnly;
        s.playURL = record.stagedURL.value_or(QString());
        // This version also removes a raw movie once staged when "Keep raw
        // originals" is off, so the sentence must not blame Kivo 3 alone.
        s.notes << QStringLiteral(
            "Only the finished video of this kivo is left: Kivo deleted the original recording after staging it "
            "(Keep raw originals was off). It plays and shares as it is, but there is nothing left to edit.");
        return s;
    }
    const QString& raw = *record.rawURL;

    if (record.identity) {
        if (const auto project = projects.byAnchor.constFind(*record.identity); project != projects.byAnchor.cend()) {
            s.projectURL = *project;
            if (record.stagedURL && QFileInfo::exists(*record.stagedURL)) {
                s.kind = Standing::Kind::kivo3Project;
                s.playURL = *record.stagedURL;
                s.notes << QStringLiteral(
                    "Made with Kivo 3's projects. It plays and shares as it was; to edit it, record a new kivo.");
                return s;
            }
            s.notes << projectRenderMissingNote(fileName(*project));
        }
    }

    const auto edits = KivoEdits::read(raw);
    if (edits.kind() == KivoEdits::ReadResult::Kind::refused) {
        s.kind = Standing::Kind::newerEdits;
        s.playURL = record.stagedURL.value_or(raw);
        s.notes << edits.sentence();
        return s;
    }
    if (edits.kind() == KivoEdits::ReadResult::Kind::unreadable)
        s.notes << edits.sentence();

    if (!record.hasCursorTrack)
        s.notes << QStringLiteral("No pointer recording was found for this kivo (")
                + fileName(platform::files::sidecarPath(raw, QStringLiteral("cursor.json")))
                + QStringLiteral("), so Kivo did not add zooms ")
                + QStringLiteral("or speed up dead air. It plays, edits and shares as recorded.");
    s.kind = Standing::Kind::editable;
    s.playURL = raw;
    s.isEditable = true;
    s.canAutoEdit = record.hasCursorTrack;
    return s;
}

QString Kivo4Migration::projectRenderMissingNote(const QString& projectFile)
{
    return QStringLiteral("This kivo was arranged in a Kivo 3 project, but that project's last render is missing, ")
        + QStringLiteral("so it opens as the original recording. The project file ") + projectFile
        + QStringLiteral(" is still in ")
        + QStringLiteral("Kivo Projects, untouched. To get the arranged version back, open it in Kivo 3.");
}
