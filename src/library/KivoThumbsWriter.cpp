#include "library/KivoThumbsWriter.h"

#include "library/KivoStore.h"
#include "library/folders/KivosFolderPause.h"
#include "platform/desktop/Wallpaper.h"
#include "platform/log/Log.h"
#include "platform/tasks/ProcessPools.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

namespace
{

// Drawings run below the interface's priority; the pool lives for the process, so a
// writer going away never waits for a drawing, whose result is then dropped.
QThreadPool* utilityPool()
{
    static QThreadPool& pool = platform::tasks::processPool(
        QThread::idealThreadCount(), platform::tasks::AtTheEnd::drop, QThread::LowPriority);
    return &pool;
}

} // namespace

KivoThumbsWriter::KivoThumbsWriter(Draw draw, std::function<std::optional<QString>()> wallpaperURL,
    std::function<void(const QString&)> didLand, QObject* parent)
    : QObject(parent)
    , draw_(std::move(draw))
    , wallpaperURL_(std::move(wallpaperURL))
    , didLand_(std::move(didLand))
{
    connect(&KivosFolderPause::instance(), &KivosFolderPause::resumed, this, &KivoThumbsWriter::resume);
}

KivoThumbsWriter::~KivoThumbsWriter() = default;

KivoThumbsWriter& KivoThumbsWriter::shared()
{
    static KivoThumbsWriter* writer = new KivoThumbsWriter;
    return *writer;
}

KivoThumbsWriter::Draw KivoThumbsWriter::defaultDraw()
{
    return [](const QString& movie, const KivoEdits& edits,
               const std::optional<QString>& wallpaper) -> std::expected<QString, KivoThumbs::Failure> {
        const auto images = KivoThumbs::draw(movie, edits, wallpaper, false);
        if (!images)
            return std::unexpected(images.error());
        return KivoThumbs::store(*images, movie);
    };
}

std::optional<QString> KivoThumbsWriter::defaultWallpaperURL()
{
    return platform::desktop::wallpaperPath();
}

std::function<void(const QString&)> KivoThumbsWriter::defaultDidLand()
{
    return [](const QString& id) { KivoStore::shared().invalidate(id); };
}

void KivoThumbsWriter::refresh(const QString& movieURL, const KivoEdits& edits, const QString& why)
{
    const QString key = QDir::cleanPath(QFileInfo(movieURL).absoluteFilePath());
    if (running_.contains(key)) {
        pending_.insert(key, edits);
        return;
    }
    if (KivosFolderPause::isPaused()) {
        // Nothing is written into a folder that is being moved; the newest edits wait.
        if (!paused_.contains(key))
            pausedOrder_.append(key);
        paused_.insert(key, { edits, why });
        return;
    }
    start(key, edits, why);
}

void KivoThumbsWriter::start(const QString& key, const KivoEdits& edits, const QString& why)
{
    running_.insert(key);
    const QString id = QFileInfo(key).completeBaseName();
    const std::optional<QString> wallpaper = wallpaperURL_();
    platform::log::write(QStringLiteral("Kivo thumbnails: drawing %1 (%2)").arg(id, why));
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    auto* watcher = new QFutureWatcher<std::expected<QString, KivoThumbs::Failure>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, key, started, edits, why] {
        watcher->deleteLater();
        finished(key, watcher->result(), started, edits, why);
    });
    watcher->setFuture(QtConcurrent::run(
        utilityPool(), [draw = draw_, key, edits, wallpaper] { return draw(key, edits, wallpaper); }));
}

void KivoThumbsWriter::finished(const QString& key, const std::expected<QString, KivoThumbs::Failure>& result,
    qint64 startedMs, const KivoEdits& edits, const QString& why)
{
    running_.remove(key);
    const QString id = QFileInfo(key).completeBaseName();
    if (!result && result.error().folderMoving) {
        // Drawn again once the folder has moved (at once if it already has).
        refresh(key, pending_.contains(key) ? pending_.take(key) : edits, why);
        return;
    }
    if (!result) {
        platform::log::write(QStringLiteral("Kivo thumbnails: ") + result.error().sentence);
        failures_.insert(id, result.error().sentence);
        emit failuresChanged();
    } else {
        const double seconds = double(QDateTime::currentMSecsSinceEpoch() - startedMs) / 1000.0;
        platform::log::write(
            QStringLiteral("Kivo thumbnails: %1 drawn in %2 s").arg(id, QString::number(seconds, 'f', 1)));
        if (failures_.remove(id) > 0)
            emit failuresChanged();
        if (didLand_)
            didLand_(id);
        landed_[id] += 1;
        emit landedChanged();
    }
    if (pending_.contains(key))
        refresh(key, pending_.take(key), QStringLiteral("an edit arrived while drawing"));
}

void KivoThumbsWriter::resume()
{
    const QList<QString> order = std::exchange(pausedOrder_, {});
    auto waiting = std::exchange(paused_, {});
    for (const QString& key : order) {
        const auto& [edits, why] = waiting.value(key);
        refresh(key, edits, why);
    }
}
