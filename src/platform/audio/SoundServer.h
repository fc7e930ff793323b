#pragma once

#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <vector>

namespace platform::audio
{

// One capture source of the sound server: a microphone, a line input, or the
// monitor of an output (what the computer plays).
struct AudioSource {
    QString name; // the server's name for it; the unique id Kivo stores
    QString description; // the name shown to the person
    int channels = 0;
    int sampleRate = 0;
    QStringList channelMap; // one position name per channel ("front-left", "mono", ...)
    bool isMonitor = false; // the monitor of an output rather than an input
    bool operator==(const AudioSource&) const = default;
};

// Questions to the PulseAudio server (or PipeWire's PulseAudio service) of the
// session. Each call opens its own short connection and fails with a sentence when
// no server answers within a few seconds.
namespace SoundServer
{
// Every source, monitors included, in the server's order.
std::expected<std::vector<AudioSource>, QString> sources();
// The source the server records from when none is named.
std::expected<QString, QString> defaultSourceName();
// The monitor source of the default output: the computer's own sound.
std::expected<QString, QString> defaultSinkMonitorName();
} // namespace SoundServer

// A running recording stream from one source, delivering 32-bit float interleaved
// audio on the sound client's own thread, each block stamped with the uptime
// (platform/tasks/Uptime.h) at which its first sample frame was captured (for a
// monitor: played), as the server's timing reports place it. The blocks follow each
// other without gaps or overlaps unless samples were lost, and none is delivered
// before its last sample's time has come.
class AudioStream
{
public:
    struct Block {
        const float* interleaved = nullptr;
        int frameCount = 0;
        int channels = 0;
        int sampleRate = 0;
        double captureUptime = 0; // seconds since boot of the first sample frame
    };
    using Delivery = std::function<void(const Block&)>;

    struct Options {
        QString sourceName; // empty: the server's default source
        int sampleRate = 48000; // the server resamples to this rate
        int channels = 0; // 0: the source's own channel count (and channel map)
        int framesPerBlock = 1024; // asked of the server; blocks may come smaller or larger
        QString streamName = QStringLiteral("Kivo");
        // Called once, on the sound client's thread, when the server ends the
        // stream on its own (the source went away); not after stop().
        std::function<void()> onFailure;
    };

    // Connects and starts recording. Fails with a sentence when no server answers,
    // the named source does not exist, or the stream cannot start.
    static std::expected<std::unique_ptr<AudioStream>, QString> open(const Options& options, Delivery delivery);

    ~AudioStream(); // stops
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Stops the deliveries; when it returns, no delivery runs or will run. Not from
    // inside a delivery.
    void stop();

    int channels() const;
    int sampleRate() const;
    const QString& sourceName() const; // the source actually recorded
    // True once the server ended the stream on its own (the source went away).
    bool failed() const;

    struct State;

private:
    explicit AudioStream(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform::audio
