#include "ui/editor/strip/StripLevels.h"

#include "platform/media/MovieReader.h"
#include "platform/tasks/ProcessPools.h"
#include "ui/editor/strip/StripWorker.h"

#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace Surfaces
{

namespace
{

// The longest sound summed across tracks (seconds): a file's stated times cannot make
// the sum larger than this.
constexpr double kLongestSummed = 24 * 3600;

QThreadPool& readers()
{
    // Each file is one reading; two at a time keep the machine free for the player.
    static QThreadPool& pool = platform::tasks::processPool(2);
    return pool;
}

} // namespace

void StripLevels::Accumulator::feed(const float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const float s = samples[i];
        if (!std::isfinite(s))
            continue;
        sum_ += double(s) * double(s);
        if (++count_ == kWindow) {
            values_.push_back(float(std::sqrt(sum_ / kWindow)));
            sum_ = 0;
            count_ = 0;
        }
    }
}

std::vector<float> StripLevels::Accumulator::finish()
{
    if (count_ > 0)
        values_.push_back(float(std::sqrt(sum_ / count_)));
    sum_ = 0;
    count_ = 0;
    return std::move(values_);
}

StripLevels::StripLevels(QObject* parent)
    : QObject(parent)
    , cancelled_(std::make_shared<std::atomic<bool>>(false))
{
}

StripLevels::~StripLevels()
{
    // A reading under way stops at its next block of sound and stores nothing.
    cancelled_->store(true);
}

std::vector<float> StripLevels::envelope(const QString& path, const std::atomic<bool>* cancelled, double chunkSeconds)
{
    using platform::media::MediaTime;
    using platform::media::MediaTimeRange;
    using platform::media::MovieReader;
    strip::LowerPriority lower;
    auto opened = MovieReader::open(path);
    if (!opened)
        return {};
    MovieReader& reader = **opened;
    const int tracks = reader.audioTrackCount();
    if (tracks <= 0)
        return {};
    const MovieReader::AudioFormat mono { kSampleRate, 1 };
    const auto stop = [cancelled] { return cancelled && cancelled->load(); };
    Accumulator accumulator;

    if (tracks == 1) {
        const auto read = reader.decodeAudio(0, mono, std::nullopt,
            [&](const float* samples, int frames, MediaTime, const MovieReader::AudioFormat& delivered) {
                if (delivered.channels != 1 || delivered.sampleRate != kSampleRate)
                    return false;
                accumulator.feed(samples, size_t(std::max(frames, 0)));
                return !stop();
            });
        Q_UNUSED(read); // a read that stops early ends the envelope where it stopped
        return stop() ? std::vector<float> {} : accumulator.finish();
    }

    // Several tracks: summed sample by sample at their times from the start of the file,
    // a chunk of time after another.
    double stated = reader.info().durationSeconds;
    for (const auto& t : reader.info().tracks)
        stated = std::max(stated, t.durationSeconds);
    // Without a stated length, chunks go on while the sound fills them.
    const double last = std::isfinite(stated) ? std::clamp(stated, 0.0, kLongestSummed) : 0;
    const double chunk = std::isfinite(chunkSeconds) && chunkSeconds >= 0.1 ? chunkSeconds : kSumChunkSeconds;
    std::vector<float> sum;
    for (long long n = 0; !stop() && double(n) * chunk < kLongestSummed; ++n) {
        const long long first = std::llround(double(n) * chunk * kSampleRate);
        const long long next = std::llround(double(n + 1) * chunk * kSampleRate);
        sum.assign(size_t(next - first), 0.0f);
        long long filled = 0; // samples of this chunk any track reached
        const auto range
            = MediaTimeRange::fromSeconds(double(first) / kSampleRate, double(next) / kSampleRate, kSampleRate);
        for (int track = 0; track < tracks && !stop(); ++track) {
            const auto read = reader.decodeAudio(track, mono, range,
                [&](const float* samples, int frames, MediaTime time, const MovieReader::AudioFormat& delivered) {
                    if (delivered.channels != 1 || delivered.sampleRate != kSampleRate)
                        return false;
                    const double at = time.seconds();
                    const long long offset = (std::isfinite(at) ? std::llround(at * kSampleRate) : first) - first;
                    for (int i = 0; i < frames; ++i) {
                        const long long index = offset + i;
                        if (index < 0)
                            continue;
                        if (index >= (long long)sum.size())
                            break;
                        sum[size_t(index)] += samples[i];
                        filled = std::max(filled, index + 1);
                    }
                    return !stop();
                });
            Q_UNUSED(read);
        }
        // Chunks before the last count whole, silence included, so later windows keep
        // their times; the last ends where the sound does.
        const bool final = last > 0 ? double(next) / kSampleRate >= last : filled < (long long)sum.size();
        accumulator.feed(sum.data(), size_t(final ? filled : (long long)sum.size()));
        if (final)
            break;
    }
    if (stop())
        return {};
    return accumulator.finish();
}

double StripLevels::bar(const std::vector<float>& envelope, float peak, double t)
{
    if (!std::isfinite(t) || t < 0 || envelope.empty())
        return kFloor;
    const size_t i = std::min(envelope.size() - 1, size_t(t * kValuesPerSecond));
    const double p = std::max(peak, kLeastPeak);
    return std::sqrt(std::min(double(envelope[i]) / p, 1.0)) * (1 - kFloor) + kFloor;
}

double StripLevels::voiceLevel(const QUuid& id, double t) const
{
    const auto it = voices_.constFind(id);
    if (it == voices_.constEnd() || it->empty())
        return kUnreadVoice;
    return bar(*it, *std::max_element(it->begin(), it->end()), t);
}

void StripLevels::load(const QString& movieURL, const QList<Voiceover>& voiceovers)
{
    const std::shared_ptr<std::atomic<bool>> cancelled = cancelled_;
    if (movieURL_ != movieURL) {
        movieURL_ = movieURL;
        kivo_.clear();
        emit changed();
        ++underWay_;
        QPointer<StripLevels> self(this);
        QtConcurrent::run(&readers(), [movieURL, cancelled] {
            return envelope(movieURL, cancelled.get());
        }).then(this, [self, movieURL](const std::vector<float>& values) {
            if (!self)
                return;
            --self->underWay_;
            // A reading for a movie the strip has left stores nothing.
            if (self->movieURL_ != movieURL)
                return;
            self->kivo_ = values;
            self->kivoPeak_ = values.empty() ? 0 : *std::max_element(values.begin(), values.end());
            emit self->changed();
        });
    }
    for (const Voiceover& voiceover : voiceovers) {
        if (loadedVoices_.contains(voiceover.id))
            continue;
        loadedVoices_.insert(voiceover.id);
        // A name from the edits file reaches a path only through the naming rule.
        const std::optional<QString> path = voiceover.audioPath(movieURL);
        if (!path)
            continue;
        ++underWay_;
        QPointer<StripLevels> self(this);
        const QUuid id = voiceover.id;
        QtConcurrent::run(&readers(), [p = *path, cancelled] {
            return envelope(p, cancelled.get());
        }).then(this, [self, id](const std::vector<float>& values) {
            if (!self)
                return;
            --self->underWay_;
            self->voices_.insert(id, values);
            emit self->changed();
        });
    }
}

} // namespace Surfaces
