#pragma once

#include "library/folders/KivosFolderLegacy.h"
#include "library/folders/StorageRoot.h"

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

// The one-time rename of the older library folder Videos/Kivos to Videos/Kivo, with
// a hidden link left at the old path so that paths recorded before keep working.
namespace KivosFolderMove
{

struct Outcome {
    enum class Kind { moved, stayed, notNeeded };
    Kind kind = Kind::notNeeded;
    bool backLink = false; // moved: the link at the old path was made
    QString reason; // stayed: why, without the log prefix

    bool operator==(const Outcome&) const = default;
    static Outcome moved(bool backLink) { return { Kind::moved, backLink, {} }; }
    static Outcome stayed(const QString& reason) { return { Kind::stayed, false, reason }; }
    static Outcome notNeeded() { return {}; }
};

Outcome run(const StorageRoot& root);

} // namespace KivosFolderMove

// Moves the whole library into an empty folder the person picked and makes the
// library path a link to it.
namespace KivosFolderRelocation
{

struct Failure {
    QString sentence;
    bool operator==(const Failure&) const = default;
};

using Progress = std::function<void(int done, int total, const QString& name)>;

// None when `destination` can take the library, else the sentence to show.
std::optional<QString> refusal(const QString& library, const QString& destination);

// The number of items moved. Document saves and the thumbnail writer pause meanwhile.
std::expected<int, Failure> move(const QString& library, const QString& destination, const Progress& progress);

} // namespace KivosFolderRelocation
