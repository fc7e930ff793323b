#pragma once

#include "library/folders/DecodingError.h"
#include "platform/files/Files.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <expected>
#include <optional>

// The projects folder of the previous version ("Kivo Projects" beside the kivos
// folder) and its project files. Holds no state: every call reads the disk afresh.
namespace ProjectStore
{

// What this version reads of a project file: the kivo it is anchored to.
struct Header {
    std::optional<QUuid> anchorKivoID; // none when the file names none, or not as a UUID

    bool operator==(const Header&) const = default;
};

// Reads a header from a project file's bytes.
struct HeaderFile {
    Header header;

    // Fails when the bytes are not JSON or their top level is not an object. A
    // missing or malformed "anchorKivoID" is no error: the header then has no anchor.
    static std::expected<HeaderFile, DecodingError> decode(const QByteArray& bytes);
};

// The projects folder: "Kivo Projects" in the Videos folder. Neither created nor looked at.
QString folder();

// The "kivoproj" files directly in `folder`, hidden ones skipped, newest
// content modification first (an entry without a date goes last; equal dates
// keep the listing's order). A folder that cannot be listed gives an empty list.
QStringList list(const QString& folder);

// One short reason for an error, without a final full stop, never empty.
QString tidy(const DecodingError& error);
QString tidy(const EncodingError& error);
QString tidy(const platform::files::FileError& error);
// Any other error, by its description.
QString tidy(const QString& description);

} // namespace ProjectStore
