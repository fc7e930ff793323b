#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace platform::update
{

// One release offered by the feed.
struct AppcastItem {
    QString version; // the release's dotted version, compared as numbers
    QString displayVersion; // what the person sees; the version when the feed gives none
    QString notes; // the release notes as plain text
    QUrl url; // the signed archive
    qint64 length = -1; // its size in bytes; -1 when the feed does not say
    QByteArray signature; // the raw Ed25519 signature over the whole archive; empty when none
    bool operator==(const AppcastItem&) const = default;
};

// The most the feed, its items and its texts may hold: a feed is small, and nothing read
// from it may size a buffer or a loop unchecked.
constexpr qint64 kMaxFeedBytes = 1 << 20;
constexpr int kMaxItems = 500;
constexpr qint64 kMaxArchiveBytes = qint64(1) << 30;

// The items of an appcast feed (RSS 2.0 with one enclosure per item), or none when the
// document is not one. Items without a version or an archive address are left out.
std::optional<std::vector<AppcastItem>> parseAppcast(const QByteArray& document);

// Whether version `a` is newer than `b`: dotted pieces read as whole numbers (a piece
// that is not one is dropped), compared in order; a shorter list that is a prefix of
// the other is the older one.
bool isNewerVersion(const QString& a, const QString& b);

// The newest item newer than `current` whose archive may be fetched, or none.
std::optional<AppcastItem> newestUpdate(const std::vector<AppcastItem>& items, const QString& current);

// Whether the updater may fetch `url`: https, or plain http only to this machine.
bool isAllowedURL(const QUrl& url);

// `url` as it may appear in a log line or a sentence: without its query, user or fragment.
QString shownURL(const QUrl& url);

} // namespace platform::update
