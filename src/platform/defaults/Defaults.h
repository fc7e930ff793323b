#pragma once

#include <QObject>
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

    // The value only when it is stored with that type; none otherwise.
    std::optional<bool> boolValue(const QString& key) const;
    std::optional<qint64> integerValue(const QString& key) const;
    std::optional<double> doubleValue(const QString& key) const;
    std::optional<QString> stringValue(const QString& key) const;

    // Stores `value` with its QVariant type. Types outside the list above are
    // refused (false); so is a failed write, which leaves the file as it was.
    bool set(const QString& key, const QVariant& value);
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

    Stamp stampOnDisk() const;
    QVariantMap loadLocked() const; // needs mutex_
    void refreshLocked() const; // needs mutex_
    bool writeLocked(const QVariantMap& values);
    bool update(const QString& key, const std::optional<QVariant>& value);
    void onOutsideChange();

    QString suiteName_;
    QString filePath_;
    mutable std::mutex mutex_;
    mutable QVariantMap cache_;
    mutable Stamp cacheStamp_;
    mutable bool loaded_ = false;
    QFileSystemWatcher* watcher_ = nullptr;
};

} // namespace platform
