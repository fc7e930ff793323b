#pragma once

#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <mutex>
#include <optional>

class QFileSystemWatcher;

namespace platform
{

// The user-defaults store: one JSON file per suite at
// $XDG_CONFIG_HOME/<suite>/defaults.json. Values keep their type (a Boolean
// reads back as a Boolean, never as the text "true"): bool, integer (qint64),
// double, string, date (QDateTime), data (QByteArray), array (QVariantList) and
// dictionary (QVariantMap).
//
// The file is plain JSON a person can edit ("countdown": false). Dates, data
// and integers beyond 2^53 are written as {"type": ..., "value": ...}, the
// form every value had in earlier files, which still reads. An entry that
// cannot be read is left in the file as it stands; a file that does not parse
// is moved aside (defaults.json.unreadable) before a write starts a new one.
//
// Every write re-reads the file under an inter-process lock and replaces it
// atomically, so two processes never lose each other's keys. Reads notice a
// file changed by another process. changed() is emitted for in-process writes
// at once and, with an event loop running, for outside changes too.
// Reads and writes are safe from any thread; signals come from the object's thread.
class Defaults : public QObject
{
    Q_OBJECT
public:
    // The standard suite, "com.norrix.kivo". Made on first use.
    static Defaults& standard();

    explicit Defaults(const QString& suiteName, QObject* parent = nullptr);
    ~Defaults() override;

    QString suiteName() const { return suiteName_; }
    QString filePath() const { return filePath_; }

    // The stored value with its type, or none when the key is missing.
    std::optional<QVariant> object(const QString& key) const;

    // The value only when it is stored with that type; none otherwise. A whole
    // number is both: doubleValue reads an integer, integerValue a whole double.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;

    // Stores `value` with its QVariant type. Types outside the list above are
    // refused (false); so is a failed write, which leaves the file as it was.
    bool set(const QString& key, const QVariant& value);
    // Removing a key that is not in the file writes nothing.
    bool remove(const QString& key);

signals:
    void changed(const QString& key);

private:
    struct Stamp {
        qint64 inode = -1;
        qint64 size = -1;
        qint64 mtimeNs = -1;
        bool operator==(const Stamp&) const = default;
    };

    // What the file holds: the values that read, the entries that did not (kept
    // as they stand), and why the whole file could not be read, if it could not.
    struct Loaded {
        QVariantMap values;
        QJsonObject unreadable;
        std::optional<QString> damage;
    };

    Stamp stampOnDisk() const;
    // The name a damaged file is kept under: the n-th (from 1) when earlier ones are taken.
    QString asideName(int n) const;
    Loaded loadLocked() const; // needs mutex_
    void refreshLocked() const; // needs mutex_
    bool keepDamagedFileLocked(const QString& damage); // needs mutex_
    std::optional<QVariantMap> writeLocked(const Loaded& contents); // needs mutex_
    bool update(const QString& key, const std::optional<QVariant>& value);
    void onOutsideChange();

    QString suiteName_;
    QString filePath_;
    mutable std::mutex mutex_;
    mutable QVariantMap cache_;
    mutable Stamp cacheStamp_;
    mutable bool loaded_ = false;
    mutable QSet<QString> reportedUnreadable_;
    QFileSystemWatcher* watcher_ = nullptr;
};

} // namespace platform
