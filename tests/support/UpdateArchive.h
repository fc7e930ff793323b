#pragma once
// Update archives, keys and feeds made at run time for the updater's tests: a key
// pair of the test's own, tar.gz archives with any entries (escaping ones too), their
// Ed25519 signatures, and appcast feeds. Link with kivo_platform_update (libsodium,
// libarchive).

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>

#include <vector>

namespace kivo::test::update
{

struct KeyPair {
    QByteArray publicKey;
    QByteArray secretKey;
};

inline KeyPair makeKeyPair()
{
    if (sodium_init() < 0)
        return {};
    KeyPair pair { QByteArray(crypto_sign_PUBLICKEYBYTES, '\0'), QByteArray(crypto_sign_SECRETKEYBYTES, '\0') };
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pair.publicKey.data()),
        reinterpret_cast<unsigned char*>(pair.secretKey.data()));
    return pair;
}

inline QByteArray sign(const QByteArray& message, const KeyPair& key)
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
        reinterpret_cast<const unsigned char*>(message.constData()), message.size(),
        reinterpret_cast<const unsigned char*>(key.secretKey.constData()));
    return signature;
}

struct Entry {
    enum class Kind { file, folder, symlink, hardlink };
    QString path;
    QByteArray bytes = {}; // a file's contents
    Kind kind = Kind::file;
    QString target = {}; // a link's target
    int mode = 0644;
};

// A gzip-compressed tar archive of `entries`, written as given (uncompressed when not
// `compressed`).
inline QByteArray makeArchive(const std::vector<Entry>& entries, bool compressed = true)
{
    QByteArray out(8 << 20, '\0');
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_pax_restricted(writer);
    if (compressed)
        archive_write_add_filter_gzip(writer);
    archive_write_open_memory(writer, out.data(), size_t(out.size()), &used);
    for (const Entry& e : entries) {
        archive_entry* entry = archive_entry_new();
        const QByteArray path = e.path.toUtf8();
        archive_entry_set_pathname(entry, path.constData());
        archive_entry_set_perm(entry, e.mode);
        const QByteArray target = e.target.toUtf8();
        switch (e.kind) {
        case Entry::Kind::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_size(entry, e.bytes.size());
            break;
        case Entry::Kind::folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            // A folder is open to its owner unless given a mode of its own.
            archive_entry_set_perm(entry, e.mode == Entry {}.mode ? 0755 : e.mode);
            break;
        case Entry::Kind::symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, target.constData());
            break;
        case Entry::Kind::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, target.constData());
            break;
        }
        archive_write_header(writer, entry);
        if (e.kind == Entry::Kind::file && !e.bytes.isEmpty())
            archive_write_data(writer, e.bytes.constData(), size_t(e.bytes.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    out.truncate(qsizetype(used));
    return out;
}

// An uncompressed tar cut right after its first `entries` entries, as a download that
// stops at an entry's end leaves it: no blocks close it.
inline QByteArray cutAfterEntries(const QByteArray& tar, int entries)
{
    qsizetype at = 0;
    for (int i = 0; i < entries && at + 512 <= tar.size() && tar.mid(at, 512) != QByteArray(512, '\0'); ++i) {
        bool ok = false;
        const qsizetype size = tar.mid(at + 124, 12).replace('\0', "").trimmed().toLongLong(&ok, 8);
        if (!ok)
            return {};
        at += 512 + (size + 511) / 512 * 512;
    }
    return tar.left(at);
}

// The entries of a Kivo prefix at `version`: its program, a file beside it and the
// version file the updater reads.
inline std::vector<Entry> kivoPrefix(const QString& version, const QByteArray& program)
{
    return {
        { QStringLiteral("bin"), {}, Entry::Kind::folder },
        { QStringLiteral("bin/kivo"), program, Entry::Kind::file, {}, 0755 },
        { QStringLiteral("share"), {}, Entry::Kind::folder },
        { QStringLiteral("share/kivo"), {}, Entry::Kind::folder },
        { QStringLiteral("share/kivo/version"), version.toUtf8() + '\n' },
        { QStringLiteral("share/applications/com.norrix.kivo.desktop"),
            QByteArray("[Desktop Entry]\nName=Kivo ") + version.toUtf8() + '\n' },
    };
}

struct FeedItem {
    QString version;
    QUrl url;
    qint64 length = -1;
    QByteArray signature; // raw; left out when empty
    QString displayVersion = {};
    QString notes = {};
};

inline QByteArray esc(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

inline QByteArray makeFeed(const std::vector<FeedItem>& items)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<rss version=\"2.0\" xmlns:sparkle=\"https://norrix.app/xml/kivo-update\">\n<channel>\n"
                     "<title>Kivo</title>\n";
    for (const FeedItem& item : items) {
        xml += "<item>\n<title>Kivo " + esc(item.version) + "</title>\n";
        xml += "<sparkle:version>" + esc(item.version) + "</sparkle:version>\n";
        if (!item.displayVersion.isEmpty())
            xml += "<sparkle:shortVersionString>" + esc(item.displayVersion) + "</sparkle:shortVersionString>\n";
        if (!item.notes.isEmpty())
            xml += "<description>" + esc(item.notes) + "</description>\n";
        xml += "<enclosure url=\"" + esc(QString::fromUtf8(item.url.toEncoded())) + "\"";
        if (item.length >= 0)
            xml += " length=\"" + QByteArray::number(item.length) + "\"";
        if (!item.signature.isEmpty())
            xml += " sparkle:edSignature=\"" + item.signature.toBase64() + "\"";
        xml += " type=\"application/octet-stream\"/>\n</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

} // namespace kivo::test::update
