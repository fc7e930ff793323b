#pragma once

#include "edit/KivoLook.h"
#include "platform/files/Files.h"

#include <QString>

#include <expected>
#include <optional>
#include <vector>

// The looks the person saved under a name, and the look new kivos wear (the
// last one saved), kept in looks.json. Reads the file once, when made; not
// locked: the long-lived store is used on the main thread only.
class LookStore
{
public:
    struct Saved {
        QString name;
        KivoLook look;
        bool operator==(const Saved&) const = default;
    };

    // looks.json in Kivo's folder under the user's application data.
    static QString defaultURL();

    explicit LookStore(const QString& fileURL);
    LookStore(const LookStore&) = delete;
    LookStore& operator=(const LookStore&) = delete;

    const QString& fileURL() const { return fileURL_; }
    const std::vector<Saved>& saved() const { return saved_; }
    // None means the standard look.
    const std::optional<KivoLook>& newKivoLook() const { return newKivoLook_; }
    // Why the file could not be used; the store then shows no saved looks.
    const std::optional<QString>& loadProblem() const { return loadProblem_; }

    // The new-kivo look dressed for a phone kivo or another kivo; captions off.
    KivoLook lookForNewKivo(bool isPhoneKivo) const;

    // Saves `look` under the cleaned name (replacing a look of that name and
    // moving it last) and makes it the new-kivo look. Returns the name used.
    // When the file cannot be written the store is unchanged.
    std::expected<QString, platform::files::FileError> save(const QString& name, const KivoLook& look);

    // Trimmed, at most 24 characters; a blank name becomes the first
    // "Look N" not yet taken, counting on from the number of saved looks.
    QString cleanName(const QString& name) const;

private:
    struct File {
        int version = 1; // every write puts 1; reading does not check it
        std::vector<Saved> saved;
        std::optional<KivoLook> newKivoLook;
    };

    void load();
    std::expected<void, platform::files::FileError> write(const File& file);
    // Moves the unreadable file out of the way without replacing anything.
    // The n-th name a damaged file is kept under (from 1), and the first not taken now.
    QString asideName(int n) const;
    QString freeAsideName() const;
    std::expected<void, platform::files::FileError> moveAside();

    QString fileURL_;
    std::vector<Saved> saved_;
    std::optional<KivoLook> newKivoLook_;
    std::optional<QString> loadProblem_;
};
