#pragma once

#include "platform/defaults/Defaults.h"
#include "platform/paths/Bookmark.h"

#include <QString>

#include <functional>
#include <optional>

// Makes and resolves the bookmarks of remembered locations.
struct BookmarkVault {
    using Resolution = platform::paths::BookmarkResolution;

    std::function<platform::files::Result<QByteArray>(const QString& url)> make;
    std::function<platform::files::Result<Resolution>(const QByteArray& data)> resolve;

    // The one every caller uses.
    static BookmarkVault foundation();
};

// Holds access to a location while alive. Nothing here restricts a process to
// the files it was handed, so access is always granted when asked for.
class ScopedAccess
{
public:
    ScopedAccess(QString url, bool needed);
    ~ScopedAccess();
    ScopedAccess(const ScopedAccess&) = delete;
    ScopedAccess& operator=(const ScopedAccess&) = delete;

    const QString& url() const { return url_; }
    bool isOpen() const { return open_; }

private:
    QString url_;
    bool open_ = false;
};

// Remembers a file or folder the person chose, across launches, and gives it back
// after testing that it is still there and of the right kind.
class ScopedPathMemory
{
public:
    enum class Mode { pathOnly, securityScoped };
    enum class Kind { folder, file };

    struct Recall {
        enum class Kind { at, lost, nothing };
        Kind kind = Kind::nothing;
        QString url; // at
        bool scoped = false; // at
        QString path; // lost: for display
        QString reason; // lost: completes the sentence

        bool operator==(const Recall&) const = default;
        static Recall at(const QString& url, bool scoped) { return { Kind::at, url, scoped, {}, {} }; }
        static Recall lost(const QString& path, const QString& reason)
        {
            return { Kind::lost, {}, false, path, reason };
        }
        static Recall nothing() { return {}; }

        // The text for `lost`.
        std::optional<QString> sentence() const;
    };

    ScopedPathMemory(Mode mode, platform::Defaults& defaults, BookmarkVault vault = BookmarkVault::foundation());

    void remember(const QString& url, const QString& key);
    Recall recall(const QString& key, Kind kind);

private:
    Mode mode_;
    platform::Defaults& defaults_;
    BookmarkVault vault_;
};
