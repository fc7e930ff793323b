#pragma once

#include "edit/Voiceover.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace Surfaces
{

// The level envelopes of a kivo's sound and of each of its voiceovers: one loudness
// value (RMS on the samples' linear scale) per 20 ms of mono sound at 12 kHz, read once
// per file on a worker and published on the main thread. Main thread only.
class StripLevels : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSampleRate = 12000; // Hz, mono
    static constexpr int kWindow = 240; // samples: 50 values a second
    static constexpr double kValuesPerSecond = double(kSampleRate) / kWindow;
    // Bars never fall below this share of the lip, and a file whose peak is lower than
    // kLeastPeak is scaled as if it were that loud.
    static constexpr double kFloor = 0.05;
    static constexpr float kLeastPeak = 0.02f;
    // A voiceover not read yet, or unreadable, stands at this steady height.
    static constexpr double kUnreadVoice = 0.6;

    // Turns samples into the envelope: non-finite samples are left out, so each window
    // holds kWindow finite samples; the last window may be partial.
    class Accumulator
    {
    public:
        void feed(const float* samples, size_t count);
        std::vector<float> finish();

    private:
        std::vector<float> values_;
        double sum_ = 0;
        int count_ = 0;
    };

    explicit StripLevels(QObject* parent = nullptr);
    ~StripLevels() override;

    // Starts reading whatever is new: the movie's sound when the movie differs, and each
    // voiceover never listed before (its audio only through Voiceover::audioPath). Returns
    // at once.
    void load(const QString& movieURL, const QList<Voiceover>& voiceovers);

    // Several tracks are summed this many seconds at a time, so an hour of sound never
    // stands in memory at once.
    static constexpr double kSumChunkSeconds = 60;

    // The envelope of a sound or movie file: every audio track decoded, brought to
    // 12 kHz mono and summed by time. Empty for every failure. Any thread.
    static std::vector<float> envelope(
        const QString& path, const std::atomic<bool>* cancelled = nullptr, double chunkSeconds = kSumChunkSeconds);
    // A bar's height as a share of the lip, kFloor...1.
    static double bar(const std::vector<float>& envelope, float peak, double t);
    // A voiceover's bar at `t` seconds after its start.
    double voiceLevel(const QUuid& id, double t) const;

    const std::vector<float>& kivo() const { return kivo_; }
    float kivoPeak() const { return kivoPeak_; }
    const std::optional<QString>& movieURL() const { return movieURL_; }
    // Readings started and not yet stored.
    int readingsUnderWay() const { return underWay_; }

signals:
    // An envelope landed or the movie changed: the lip redraws.
    void changed();

private:
    std::vector<float> kivo_;
    QHash<QUuid, std::vector<float>> voices_;
    float kivoPeak_ = 0;
    std::optional<QString> movieURL_;
    QSet<QUuid> loadedVoices_;
    int underWay_ = 0;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

} // namespace Surfaces
