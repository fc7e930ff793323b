#include "ui/editor/strip/StripFrames.h"

#include "platform/media/MovieReader.h"
#include "ui/editor/strip/FilmGeometry.h"
#include "ui/editor/strip/StripWorker.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace Surfaces
{

namespace
{
// Seek times are whole steps of 1/600 s, the editor's time scale.
constexpr int32_t kTimescale = 600;
} // namespace

StripFrames::StripFrames(QObject* parent)
    : QObject(parent)
    , cancelled_(std::make_shared<std::atomic<bool>>(false))
{
}

StripFrames::~StripFrames()
{
    cancelled_->store(true);
}

int StripFrames::key(double seconds)
{
    const double k = std::round(seconds * 10);
    if (!std::isfinite(k))
        return 0;
    return int(std::clamp(k, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

void StripFrames::load(const QString& movieURL)
{
    if (movieURL_ == movieURL)
        return;
    // A batch made for the movie before would store its pictures into this one's cache.
    cancelled_->store(true);
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    ++movie_;
    movieURL_ = movieURL;
    images_.clear();
    imageBytes_ = 0;
    asked_.clear();
    lastAsked_.clear();
    emit changed();
}

void StripFrames::clear()
{
    // Batches under way would fill the cache again behind the clearing.
    cancelled_->store(true);
    cancelled_ = std::make_shared<std::atomic<bool>>(false);
    ++movie_;
    movieURL_.reset();
    images_.clear();
    images_.squeeze();
    imageBytes_ = 0;
    asked_.clear();
    lastAsked_.clear();
    emit changed();
}

void StripFrames::request(const std::vector<double>& times, const QString& movieURL)
{
    load(movieURL);
    ++requests_;
    std::set<int> keys;
    for (double t : times) {
        if (!std::isfinite(t))
            continue;
        const int k = key(t);
        lastAsked_.insert(k, requests_);
        if (!asked_.contains(k))
            keys.insert(k);
    }
    if (keys.empty())
        return;
    for (int k : keys)
        asked_.insert(k);

    ++batchesStarted_;
    ++underWay_;
    const quint64 movie = movie_;
    const std::shared_ptr<std::atomic<bool>> cancelled = cancelled_;
    queue_.post([this, movie, cancelled, made = made_, movieURL, keys = std::vector<int>(keys.begin(), keys.end())] {
        using namespace platform::media;
        strip::LowerPriority lower;
        const auto finish = [this] {
            QMetaObject::invokeMethod(
                this, [this] { batchDone(); }, Qt::QueuedConnection);
        };
        if (cancelled->load()) {
            finish();
            return;
        }
        auto opened = MovieReader::open(movieURL);
        if (!opened || !(*opened)->hasVideo()) {
            finish();
            return;
        }
        MovieReader& reader = **opened;
        const QSize largest(int(Film::kImageWidth), int(Film::kImageHeight));
        for (int k : keys) {
            if (cancelled->load())
                break;
            const double t = std::max(0.0, k / 10.0);
            if (!reader.setVideoRange(MediaTimeRange::fromSeconds(t, t + Film::kFrameTolerance * 2, kTimescale)))
                continue;
            auto frame = reader.nextVideoFrame();
            if (!frame || !*frame || (*frame)->image.isNull())
                continue; // a frame that cannot be made is left out
            QImage image = (*frame)->image.size().boundedTo(largest) == (*frame)->image.size()
                ? (*frame)->image
                : (*frame)->image.scaled(largest, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QMetaObject::invokeMethod(
                this, [this, movie, k, image] { store(movie, k, image); }, Qt::QueuedConnection);
            ++*made;
        }
        finish();
    });
}

void StripFrames::store(quint64 movie, int key, const QImage& image)
{
    if (movie != movie_)
        return;
    if (const auto it = images_.constFind(key); it != images_.constEnd())
        imageBytes_ -= it->sizeInBytes();
    images_.insert(key, image);
    imageBytes_ += image.sizeInBytes();
    trim();
    emit changed();
}

void StripFrames::trim()
{
    if (imageBytes_ <= byteBudget)
        return;
    std::vector<std::pair<quint64, int>> byAge;
    byAge.reserve(size_t(images_.size()));
    for (auto it = images_.constBegin(); it != images_.constEnd(); ++it)
        byAge.emplace_back(lastAsked_.value(it.key()), it.key());
    std::sort(byAge.begin(), byAge.end());
    for (const auto& [asked, k] : byAge) {
        if (imageBytes_ <= byteBudget || asked >= requests_)
            break;
        imageBytes_ -= images_.take(k).sizeInBytes();
        asked_.remove(k);
        lastAsked_.remove(k);
    }
}

void StripFrames::batchDone()
{
    --underWay_;
    emit changed();
}

QImage StripFrames::image(double nearSeconds) const
{
    const int k = key(nearSeconds);
    if (const auto it = images_.constFind(k); it != images_.constEnd())
        return *it;
    const QImage* best = nullptr;
    long long bestDistance = 0;
    for (auto it = images_.constBegin(); it != images_.constEnd(); ++it) {
        const long long d = std::llabs(static_cast<long long>(it.key()) - k);
        if (!best || d < bestDistance) {
            best = &it.value();
            bestDistance = d;
        }
    }
    return best ? *best : QImage();
}

} // namespace Surfaces
