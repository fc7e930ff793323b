#include "ui/editor/strip/StripLevels.h"

#include "platform/media/MovieReader.h"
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
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        return p;
    }();
    return *pool;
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

std::vector<float> StripLevels::envelope(const QString& path, const std::atomic<bool>* cancelled)
{
    using platform::media::MediaTime;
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

    // Several tracks: summed sample by sample at their times from the start of the file.
    const double stated = std::isfinite(reader.info().durationSeconds) ? reader.info().durationSeconds : 0;
    const size_t most = size_t(std::clamp(stated + 1, 1.0, kLongestSummed) * kSampleRate);
    std::vector<float> sum;
    for (int track = 0; track < tracks && !stop(); ++track) {
        const auto read = reader.decodeAudio(track, mono, std::nullopt,
            [&](const float* samples, int frames, MediaTime time, const MovieReader::AudioFormat& delivered) {
                if (delivered.channels != 1 || delivered.sampleRate != kSampleRate)
                    return false;
                const double at = time.seconds();
                long long first = std::isfinite(at) ? std::llround(at * kSampleRate) : 0;
                for (int i = 0; i < frames; ++i) {
                    const long long index = first + i;
                    if (index < 0)
                        continue;
                    if (size_t(index) >= most)
                        break;
                    if (size_t(index) >= sum.size())
                        sum.resize(size_t(index) + 1, 0.0f);
                    sum[size_t(index)] += samples[i];
                }
                return !stop();
            });
        Q_UNUSED(read);
    }
    if (stop())
        return {};
    accumulator.feed(sum.data(), sum.size());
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
        QtConcurrent::run(&readers(), [movieURL, cancelled] { return envelope(movieURL, cancelled.get()); })
            .then(this, [self, movieURL](const std::vector<float>& values) {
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
        QtConcurrent::run(&readers(), [p = *path, cancelled] { return envelope(p, cancelled.get()); })
            .then(this, [self, id](const std::vector<float>& values) {
                if (!self)
                    return;
                --self->underWay_;
                self->voices_.insert(id, values);
                emit self->changed();
            });
    }
}

} // namespace Surfaces
