#pragma once

#include "edit/KivoEdits.h"
#include "library/KivoThumbs.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

// Draws and stores kivos' thumbnails in the background, one drawing per movie at a
// time, and tells when new ones landed or why they could not be made. Its state
// lives on the main thread; drawings wait while the kivos folder is being moved.
class KivoThumbsWriter : public QObject
{
    Q_OBJECT
public:
    // Runs off the main thread; returns the stored file.
    using Draw = std::function<std::expected<QString, KivoThumbs::Failure>(
        const QString& movie, const KivoEdits& edits, const std::optional<QString>& wallpaper)>;

    explicit KivoThumbsWriter(Draw draw = defaultDraw(),
        std::function<std::optional<QString>()> wallpaperURL = defaultWallpaperURL,
        std::function<void(const QString& id)> didLand = defaultDidLand(), QObject* parent = nullptr);
    ~KivoThumbsWriter() override;

    static KivoThumbsWriter& shared();
    static Draw defaultDraw();
    // The desktop picture, looked up as staging looks it up.
    static std::optional<QString> defaultWallpaperURL();
    static std::function<void(const QString&)> defaultDidLand();

    // Returns at once; a drawing already running for the movie takes the newest edits afterwards.
    void refresh(const QString& movieURL, const KivoEdits& edits, const QString& why);

    const QHash<QString, int>& landed() const { return landed_; }
    const QHash<QString, QString>& failures() const { return failures_; }

signals:
    void landedChanged();
    void failuresChanged();

private:
    void start(const QString& key, const KivoEdits& edits, const QString& why);
    void finished(const QString& key, const std::expected<QString, KivoThumbs::Failure>& result, qint64 startedMs,
        const KivoEdits& edits, const QString& why);
    void resume();

    Draw draw_;
    std::function<std::optional<QString>()> wallpaperURL_;
    std::function<void(const QString&)> didLand_;
    QHash<QString, int> landed_;
    QHash<QString, QString> failures_;
    QSet<QString> running_;
    QHash<QString, KivoEdits> pending_;
    QHash<QString, std::pair<KivoEdits, QString>> paused_;
    QList<QString> pausedOrder_;
};
