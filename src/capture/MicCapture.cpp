#include "capture/MicCapture.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"

#include <algorithm>

using platform::audio::AudioSource;
using platform::audio::AudioStream;
using platform::media::MediaTime;

namespace
{

const QString kMicDeviceUIDKey = QStringLiteral("micDeviceUID");

bool defaultIsAMic(const std::vector<AudioSource>& mics)
{
    const auto defaultName = platform::audio::SoundServer::defaultSourceName();
    return defaultName
        && std::any_of(mics.begin(), mics.end(), [&](const AudioSource& mic) { return mic.name == *defaultName; });
}

} // namespace

MicCapture::~MicCapture()
{
    stop();
}

std::vector<AudioSource> MicCapture::availableMics()
{
    std::vector<AudioSource> mics;
    auto sources = platform::audio::SoundServer::sources();
    if (!sources)
        return mics;
    for (AudioSource& source : *sources)
        if (!source.isMonitor)
            mics.push_back(std::move(source));
    return mics;
}

MicCapture::AuthorizationStatus MicCapture::requestAccessIfNeeded()
{
    return availableMics().empty() ? AuthorizationStatus::denied : AuthorizationStatus::authorized;
}

std::optional<QString> MicCapture::preferredUID(const platform::Defaults& defaults)
{
    return defaults.stringValue(kMicDeviceUIDKey);
}

void MicCapture::setPreferredUID(const std::optional<QString>& uid, platform::Defaults& defaults)
{
    if (uid)
        defaults.set(kMicDeviceUIDKey, *uid);
    else
        defaults.remove(kMicDeviceUIDKey);
}

std::optional<AudioSource> MicCapture::pickMic(const platform::Defaults& defaults)
{
    const std::vector<AudioSource> mics = availableMics();
    if (const auto uid = preferredUID(defaults))
        for (const AudioSource& mic : mics)
            if (mic.name == *uid)
                return mic;
    const auto defaultName = platform::audio::SoundServer::defaultSourceName();
    if (!defaultName)
        return std::nullopt;
    for (const AudioSource& mic : mics)
        if (mic.name == *defaultName)
            return mic;
    return mics.empty() ? std::nullopt : std::optional(mics.front());
}

QString MicCapture::routeInput(const platform::Defaults& defaults, const std::vector<AudioSource>& mics)
{
    const auto uid = preferredUID(defaults);
    if (!uid)
        return {};
    for (const AudioSource& mic : mics)
        if (mic.name == *uid)
            return mic.name;
    platform::log::write(
        QStringLiteral("Kivo: the picked microphone is not connected; this kivo uses the computer's default input."));
    return {};
}

bool MicCapture::start(const std::shared_ptr<DisplayVideoWriter>& target)
{
    const std::vector<AudioSource> mics = availableMics();
    if (mics.empty())
        return false;
    writer = target;
    treatment = {};
    QString picked = routeInput(platform::Defaults::standard(), mics);
    // The input the record panel names and meters, never a monitor the server took as its
    // default: that sound is the system audio's, not the person's voice.
    const auto standIn = pickMic(platform::Defaults::standard());
    if (picked.isEmpty() && standIn)
        picked = standIn->name;

    AudioStream::Options options;
    options.sourceName = picked;
    options.sampleRate = DisplayVideoWriter::kAudioSampleRate;
    options.framesPerBlock = 1024;
    options.streamName = QStringLiteral("Kivo microphone");
    auto deliver = [this](const AudioStream::Block& block) { this->deliver(block); };
    auto opened = AudioStream::open(options, deliver);
    if (!opened && !picked.isEmpty() && defaultIsAMic(mics)) {
        platform::log::write(QStringLiteral("Kivo: could not switch to the picked microphone (PulseAudio: %1); "
                                            "this kivo uses the computer's default input.")
                                 .arg(opened.error()));
        options.sourceName.clear();
        opened = AudioStream::open(options, deliver);
    }
    if (!opened)
        return false;
    engine = std::move(*opened);
    return true;
}

void MicCapture::stop()
{
    if (!engine)
        return;
    engine->stop();
    engine.reset();
}

void MicCapture::setPauses(std::shared_ptr<const PauseSpans> spans)
{
    pauses = std::move(spans);
}

QString MicCapture::sourceName() const
{
    return engine ? engine->sourceName() : QString();
}

bool MicCapture::isRecording() const
{
    return engine && !engine->failed();
}

std::optional<AudioSampleBuffer> MicCapture::sampleBuffer(const AudioStream::Block& block, MediaTime offset)
{
    if (!block.interleaved || block.frameCount <= 0 || block.channels <= 0 || block.sampleRate <= 0)
        return std::nullopt;
    const MediaTime captured = MediaTime::fromSeconds(block.captureUptime, kUptimeTimescale);
    if (!captured.isValid())
        return std::nullopt;
    AudioSampleBuffer buffer;
    buffer.channels = block.channels;
    buffer.sampleRate = block.sampleRate;
    buffer.presentationTime = captured - offset;
    buffer.samples.assign(block.interleaved, block.interleaved + size_t(block.frameCount) * size_t(block.channels));
    return buffer;
}

void MicCapture::deliver(const AudioStream::Block& block)
{
    std::shared_ptr<DisplayVideoWriter> target = writer.lock();
    if (!target)
        return;
    const auto offset = pauses ? pauses->offsetAt(block.captureUptime) : MediaTime::zero();
    if (!offset)
        return;
    auto buffer = sampleBuffer(block, *offset);
    if (!buffer)
        return;
    tail_.take(treatment.treated(*buffer));
}
