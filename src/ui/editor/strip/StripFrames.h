#pragma once

#include "platform/tasks/SerialQueue.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace Surfaces
{

// The film's thumbnails of one movie, keyed by time in tenths of a second and filled
// lazily in batches on a worker below the player's priority. Batches run one after
// another in the order asked. The pictures held stay within a byte budget: every edit
// and every width of the strip asks for other times, so beyond it the pictures asked
// longest ago go (and are made again when asked again). Main thread only, but for the
// batches' own thread.
class StripFrames : public QObject
{
    Q_OBJECT

public:
    explicit StripFrames(QObject* parent = nullptr);
    ~StripFrames() override;

    // The key of a time: tenths of a second, rounded half away from zero.
    static int key(double seconds);

    // Binds the cache to a movie; another movie empties it and leaves the batches of the
    // one before behind (they stop, and whatever they still make is dropped).
    void load(const QString& movieURL);
    // Asks for thumbnails at `times` (raw seconds) of `movieURL`; returns at once. Keys
    // asked before are not generated again.
    void request(const std::vector<double>& times, const QString& movieURL);
    // The image at that time, else the nearest cached one; a null image when empty.
    QImage image(double nearSeconds) const;

    // The bytes of picture the cache holds at most: some four strips' worth of tiles
    // at their largest. The pictures of the latest request are kept even beyond it.
    static constexpr qsizetype kByteBudget = 16 * 1024 * 1024;
    qsizetype byteBudget = kByteBudget;

    // Lets every picture go, and the keys asked with them (the editor closed).
    void clear();

    const std::optional<QString>& movieURL() const { return movieURL_; }
    int imageCount() const { return int(images_.size()); }
    // The bytes of the pictures held.
    qsizetype imageBytes() const { return imageBytes_; }
    bool has(int key) const { return images_.contains(key); }
    const QSet<int>& asked() const { return asked_; }
    int batchesStarted() const { return batchesStarted_; }
    // Batches whose results have not all come back yet, of any movie.
    int batchesUnderWay() const { return underWay_; }
    // Thumbnails the worker has made, stored or not; any thread.
    int framesMade() const { return made_->load(); }

signals:
    // Images arrived or the cache was emptied: the film redraws.
    void changed();

private:
    void store(quint64 movie, int key, const QImage& image);
    void batchDone();
    // Lets the pictures asked longest ago go until the rest fit the budget.
    void trim();

    QHash<int, QImage> images_;
    qsizetype imageBytes_ = 0;
    // When each key was last asked for, counted in requests.
    QHash<int, quint64> lastAsked_;
    quint64 requests_ = 0;
    std::optional<QString> movieURL_;
    QSet<int> asked_;
    // Counts the movies bound so far; each batch carries the one it was made for.
    quint64 movie_ = 0;
    std::shared_ptr<std::atomic<bool>> cancelled_; // of the current movie's batches
    int batchesStarted_ = 0;
    int underWay_ = 0;
    std::shared_ptr<std::atomic<int>> made_ = std::make_shared<std::atomic<int>>(0);
    platform::tasks::SerialQueue queue_ { QStringLiteral("kivo.strip.frames") };
};

} // namespace Surfaces
