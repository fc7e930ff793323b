#pragma once

#include "library/folders/KivoRecord.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

// How each kivo of the library may be opened, given what the previous version
// (Kivo 3) left behind and what its edits file says: fully editable, or play
// and share only. Reads files, changes nothing on disk, keeps no state.
class Kivo4Migration
{
public:
    Kivo4Migration() = delete;

    struct Standing {
        enum class Kind { editable, finishedOnly, kivo3Project, newerEdits };

        Kind kind = Kind::editable;
        QString playURL; // the movie to play
        bool isEditable = false;
        bool canAutoEdit = false;
        std::optional<QString> projectURL; // the Kivo 3 project anchored to this kivo
        QStringList notes; // sentences for the person, in order

        bool operator==(const Standing&) const = default;
    };

    // One scan of the projects folder.
    struct ProjectIndex {
        struct Unreadable {
            QString url;
            QString reason;
            bool operator==(const Unreadable&) const = default;
        };

        QHash<QUuid, QString> byAnchor; // the newest project file per anchored kivo
        std::vector<Unreadable> unreadable;

        // A folder that is missing or cannot be listed gives an empty index.
        static ProjectIndex scan(const QString& projectsFolder);
        // One line per project file that could not be read.
        QStringList logLines() const;
    };

    // Every record's standing under its id, after one scan of the projects
    // folder; the scan's problems are logged.
    static QHash<QString, Standing> standings(const std::vector<KivoRecord>& records, const QString& projectsFolder);
    static Standing standing(const KivoRecord& record, const ProjectIndex& projects);

    static QString projectRenderMissingNote(const QString& projectFile);
};
