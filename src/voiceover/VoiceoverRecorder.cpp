#include "voiceover/VoiceoverRecorder.h"

#include "capture/ArrayMic.h"
#include "capture/CaptureSession.h"
#include "capture/KivoFailure.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/power/SleepWatch.h"
#include "platform/tasks/SerialQueue.h"
#include "platform/tasks/Uptime.h"
#include "voiceover/VoiceoverStash.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>

#include <atomic>
#include <cmath>
#include <thread>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

using platform::media::MediaTime;

namespace
{

constexpr int kCanonicalRate = 48000;
constexpr double kHighestRate = 768000;
constexpr qint64 kCapacityLimit = 4'000'000;
constexpr int kFlushFrames = 8192;
constexpr double kShortest = 0.2;

MediaTime hostNow()
{
    return MediaTime::fromSeconds(platform::tasks::uptimeSeconds(), kUptimeTimescale);
}

double latencyRule(double latency)
{
    return std::isfinite(latency) && latency > 0 && latency < 1.0 ? latency : 0;
}

// Where the work that stops an input runs: never the input's own thread.
platform::tasks::SerialQueue& shutdownQueue()
{
    static platform::tasks::SerialQueue queue(QStringLiteral("kivo.voiceover.stop"));
    return queue;
}

int16_t toInt16(float sample)
{
    if (!(sample == sample))
        return 0;
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    return int16_t(std::lrintf(clamped * 32767.0f));
}

} // namespace

// The resampler of one input format: float frames in the file's channel count
// at the input's rate to 16-bit frames at 48 kHz.
struct Resampler {
    SwrContext* context = nullptr;
    ~Resampler() { swr_free(&context); }
};

struct VoiceoverRecorder::Session {
    std::unique_ptr<VoiceoverFileWriting> file;
    int channels = 1; // of the file
    double sampleRate = kCanonicalRate;
    double projectTimeAtPress = 0;
    MediaTime pressedAt;
    double inputLatency = 0;
    MediaTime startedAt;
    std::unique_ptr<Resampler> converter;
    std::optional<InputFormat> converterInput;
    std::optional<MediaTime> firstSampleAt;
    std::optional<MediaTime> soundEnd;
    MediaTime lastArrival;
    std::optional<Ending> ending;
    ArrayMic::Treatment treatment;
    bool everyWrittenSampleIsZero = true;

    double writtenSeconds() const { return sampleRate > 0 ? double(file->frameCount()) / sampleRate : 0; }
};

struct VoiceoverRecorder::Watchdog {
    std::mutex mutex;
    std::condition_variable wake;
    bool cancelled = false;
    std::thread thread;
};

struct VoiceoverRecorder::SleepObserver {
    platform::power::SleepWatch* watch = nullptr;
};

std::shared_ptr<VoiceoverRecorder> VoiceoverRecorder::make(
    std::shared_ptr<VoiceoverSource> source, const QString& folder, Authorization authorization, MakeFile makeFile)
{
    return std::shared_ptr<VoiceoverRecorder>(
        new VoiceoverRecorder(std::move(source), folder, std::move(authorization), std::move(makeFile)));
}

VoiceoverRecorder::VoiceoverRecorder(
    std::shared_ptr<VoiceoverSource> source, const QString& folder, Authorization authorization, MakeFile makeFile)
    : source_(std::move(source))
    , folder_(folder)
    , makeFile_(makeFile ? std::move(makeFile) : MakeFile(&VoiceoverPCMFile::create))
    , authorization_(authorization ? std::move(authorization) : Authorization(&MicCapture::requestAccessIfNeeded))
{
}

VoiceoverRecorder::~VoiceoverRecorder()
{
    teardown();
    if (session_ && session_->file)
        session_->file->close();
}

std::optional<VoiceoverFailure> VoiceoverRecorder::preflight()
{
    const AuthorizationStatus status = authorization_();
    const std::optional<InputFormat> format = source_->format();
    switch (status) {
    case AuthorizationStatus::authorized:
        if (!format)
            return VoiceoverFailure::noInputDevice();
        return std::nullopt;
    // No prompt is ever pending here: the sound server either offers an input or it does not.
    case AuthorizationStatus::notDetermined:
    case AuthorizationStatus::denied:
    case AuthorizationStatus::restricted:
        break;
    }
    return VoiceoverFailure::microphoneBlocked();
}

QFuture<VoiceoverRecording::AuthorizationStatus> VoiceoverRecorder::requestAccess()
{
    // Asking the sound server can take a moment; the answer comes back as a future.
    auto promise = std::make_shared<QPromise<AuthorizationStatus>>();
    QFuture<AuthorizationStatus> future = promise->future();
    promise->start();
    std::thread([promise] {
        promise->addResult(MicCapture::requestAccessIfNeeded());
        promise->finish();
    }).detach();
    return future;
}

std::expected<void, VoiceoverFailure> VoiceoverRecorder::start(
    double projectTime, MediaTime pressedAt, const QDateTime& now)
{
    {
        std::lock_guard guard(lock_);
        if (session_)
            return std::unexpected(VoiceoverFailure::alreadyRecording());
        if (finishing_)
            return std::unexpected(VoiceoverFailure::stillFinishing());
    }
    if (auto refused = preflight())
        return std::unexpected(*refused);
    const std::optional<InputFormat> format = source_->format();
    if (!format)
        return std::unexpected(VoiceoverFailure::noInputDevice());
    const int channels = format->channels < 2 ? 1 : 2;
    if (auto prepared = VoiceoverStash::prepare(folder_); !prepared)
        return std::unexpected(prepared.error());

    const QDir inflight(VoiceoverStash::inflightFolder(folder_));
    const QString name = VoiceoverStash::filename(now);
    const QString base = QFileInfo(name).completeBaseName();
    QString url = inflight.filePath(name);
    for (int n = 2; QFileInfo(url).exists() || QFileInfo(url).isSymLink(); ++n)
        url = inflight.filePath(QStringLiteral("%1 %2.caf").arg(base).arg(n));
    auto file = makeFile_(url, channels);
    if (!file)
        return std::unexpected(file.error());

    auto session = std::make_unique<Session>();
    session->file = std::move(*file);
    session->channels = channels;
    session->projectTimeAtPress = projectTime;
    session->pressedAt = pressedAt;
    session->inputLatency = latencyRule(source_->inputLatency());
    session->startedAt = hostNow();
    session->lastArrival = session->startedAt;
    {
        std::lock_guard guard(lock_);
        session_ = std::move(session);
    }

    std::weak_ptr<VoiceoverRecorder> weak = weak_from_this();
    auto started = source_->start(
        [weak](const AudioSampleBuffer& buffer) {
            if (auto self = weak.lock())
                self->receive(buffer);
        },
        [weak](const QString& sentence) {
            if (auto self = weak.lock())
                self->end({ EndingKind::inputStopped, sentence });
        });
    if (!started) {
        std::unique_ptr<Session> failed;
        {
            std::lock_guard guard(lock_);
            failed = std::move(session_);
        }
        if (failed) {
            failed->file->close();
            platform::files::removeFile(failed->file->url());
        }
        return std::unexpected(started.error());
    }
    {
        std::lock_guard guard(lock_);
        if (session_)
            session_->inputLatency = latencyRule(source_->inputLatency());
    }
    startWatchdog();
    watchForSleep();
    return {};
}

void VoiceoverRecorder::receive(const AudioSampleBuffer& buffer)
{
    std::unique_lock guard(lock_);
    if (!session_ || session_->ending)
        return;
    Session& session = *session_;
    session.lastArrival = hostNow();
    const MediaTime at = buffer.presentationTime;

    auto endWith = [&](Ending ending) {
        session.ending = std::move(ending);
        guard.unlock();
        finish(true);
    };

    if (session.soundEnd && session.soundEnd->isValid() && at.isValid()) {
        const double gap = (at - *session.soundEnd).seconds();
        if (std::isfinite(gap) && gap > discontinuityLimit)
            return endWith({ EndingKind::inputStopped,
                QStringLiteral("The microphone lost ") + KivoFailure::spoken(gap)
                    + QStringLiteral(" of sound, which is what a sleep, a device change or an overloaded computer "
                                     "looks like") });
    }
    const int rate = buffer.sampleRate;
    const MediaTime duration
        = rate > 0 && rate <= kHighestRate ? MediaTime(buffer.frameCount(), rate) : MediaTime::zero();

    const AudioSampleBuffer treated = session.treatment.treated(buffer);
    auto converted = convert(treated, session);
    if (!converted)
        return endWith({ EndingKind::inputStopped,
            QStringLiteral("Kivo could not turn what the microphone sent into the sound a project is mixed in (")
                + VoiceoverFailure::tidy(converted.error()) + QStringLiteral(")") });
    if (!session.firstSampleAt)
        session.firstSampleAt = at;
    session.soundEnd = at + duration;
    if (!*converted || (*converted)->frameCount() == 0)
        return;
    if (auto wrote = session.file->write(**converted); !wrote) {
        if (CaptureSession::isDiskFull(wrote.error().code))
            return endWith({ EndingKind::diskFull, {} });
        return endWith({ EndingKind::writeFailed, VoiceoverFailure::finished(wrote.error().message) });
    }
    written(session, **converted);
    if (session.everyWrittenSampleIsZero && session.writtenSeconds() >= digitalSilenceLimit)
        return endWith({ EndingKind::silent, {} });
}

void VoiceoverRecorder::written(Session& session, const PCMBuffer& buffer)
{
    if (!session.everyWrittenSampleIsZero)
        return;
    for (int16_t sample : buffer.samples) {
        if (sample != 0) {
            session.everyWrittenSampleIsZero = false;
            return;
        }
    }
}

std::expected<std::optional<PCMBuffer>, QString> VoiceoverRecorder::convert(
    const AudioSampleBuffer& buffer, Session& session)
{
    const int frames = buffer.frameCount();
    if (frames == 0 || buffer.sampleRate <= 0 || buffer.channels <= 0)
        return std::nullopt;
    const InputFormat input { double(buffer.sampleRate), buffer.channels };
    if (session.converterInput != input) {
        flush(session);
        session.converter.reset();
        session.converterInput.reset();
        if (buffer.sampleRate != kCanonicalRate) {
            auto resampler = std::make_unique<Resampler>();
            AVChannelLayout layout {};
            av_channel_layout_default(&layout, session.channels);
            const int made = swr_alloc_set_opts2(&resampler->context, &layout, AV_SAMPLE_FMT_S16, kCanonicalRate,
                &layout, AV_SAMPLE_FMT_FLT, buffer.sampleRate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            if (made < 0 || swr_init(resampler->context) < 0)
                return std::unexpected(QStringLiteral("the input changed to something Kivo cannot convert"));
            session.converter = std::move(resampler);
        }
        session.converterInput = input;
    }

    // The file's channels: the first ones of a wider input, a mono input on both.
    const int in = buffer.channels;
    const int out = session.channels;
    const auto map = VoiceoverFormat::channelMap(uint32_t(in), uint32_t(out));
    std::vector<float> picked(size_t(frames) * size_t(out));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < out; ++c) {
            const int from = map ? (*map)[size_t(c)] : std::min(c, in - 1);
            picked[size_t(f) * size_t(out) + size_t(c)] = buffer.samples[size_t(f) * size_t(in) + size_t(from)];
        }
    }

    PCMBuffer result;
    result.channels = out;
    result.sampleRate = kCanonicalRate;
    if (!session.converter) {
        result.samples.resize(picked.size());
        for (size_t i = 0; i < picked.size(); ++i)
            result.samples[i] = toInt16(picked[i]);
    } else {
        const double capacity = std::ceil(double(frames) * kCanonicalRate / double(buffer.sampleRate)) + 64;
        if (!std::isfinite(capacity) || capacity <= 0 || capacity >= double(kCapacityLimit))
            return std::unexpected(QStringLiteral("the input reported a sample rate Kivo cannot convert"));
        result.samples.resize(size_t(capacity) * size_t(out));
        uint8_t* outData = reinterpret_cast<uint8_t*>(result.samples.data());
        const uint8_t* inData = reinterpret_cast<const uint8_t*>(picked.data());
        const int made = swr_convert(session.converter->context, &outData, int(capacity), &inData, frames);
        if (made < 0)
            return std::unexpected(QStringLiteral("the conversion failed"));
        result.samples.resize(size_t(made) * size_t(out));
    }
    if (result.frameCount() == 0)
        return std::nullopt;
    return result;
}

void VoiceoverRecorder::flush(Session& session)
{
    if (!session.converter || !session.converterInput || session.converterInput->sampleRate == kCanonicalRate)
        return;
    PCMBuffer rest;
    rest.channels = session.channels;
    rest.sampleRate = kCanonicalRate;
    rest.samples.resize(size_t(kFlushFrames) * size_t(session.channels));
    uint8_t* outData = reinterpret_cast<uint8_t*>(rest.samples.data());
    const int made = swr_convert(session.converter->context, &outData, kFlushFrames, nullptr, 0);
    if (made <= 0)
        return;
    rest.samples.resize(size_t(made) * size_t(session.channels));
    if (auto wrote = session.file->write(rest); !wrote) {
        platform::log::write(QStringLiteral("Kivo: the last %1 frames of a voiceover could not be written (%2). "
                                            "Everything said before them is in the file.")
                                 .arg(made)
                                 .arg(wrote.error().message));
        return;
    }
    written(session, rest);
}

void VoiceoverRecorder::check(MediaTime now)
{
    std::unique_lock guard(lock_);
    if (!session_ || session_->ending)
        return;
    Session& session = *session_;
    const double sinceArrival = (now - session.lastArrival).seconds();
    const double sinceStart = (now - session.startedAt).seconds();
    const bool written = session.file->frameCount() >= 1;
    std::optional<Ending> ending;
    if (written && sinceArrival > silenceLimit)
        ending = Ending { EndingKind::inputStopped, QStringLiteral("The microphone stopped sending sound") };
    else if (!written && sinceArrival > silenceLimit)
        ending = Ending { EndingKind::nothingArrived, {} };
    else if (!written && std::isfinite(sinceStart) && sinceStart > silenceLimit)
        ending = Ending { EndingKind::nothingWritten, {} };
    if (!ending)
        return;
    session.ending = std::move(ending);
    guard.unlock();
    finish(true);
}

void VoiceoverRecorder::machineWillSleep()
{
    end({ EndingKind::slept, {} });
}

void VoiceoverRecorder::end(Ending ending)
{
    {
        std::lock_guard guard(lock_);
        if (!session_ || session_->ending)
            return;
        session_->ending = std::move(ending);
    }
    finish(true);
}

void VoiceoverRecorder::startWatchdog()
{
    auto watchdog = std::make_shared<Watchdog>();
    std::shared_ptr<Watchdog> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::exchange(watchdog_, watchdog);
    }
    if (previous) {
        {
            std::lock_guard guard(previous->mutex);
            previous->cancelled = true;
        }
        previous->wake.notify_all();
        if (previous->thread.joinable())
            previous->thread.detach();
    }
    const auto interval = std::chrono::duration<double>(silenceLimit * 0.5);
    std::weak_ptr<VoiceoverRecorder> weak = weak_from_this();
    watchdog->thread = std::thread([watchdog, weak, interval] {
        for (;;) {
            {
                std::unique_lock guard(watchdog->mutex);
                if (watchdog->wake.wait_for(guard, interval, [&] { return watchdog->cancelled; }))
                    return;
            }
            auto self = weak.lock();
            if (!self)
                return;
            self->check(hostNow());
        }
    });
}

void VoiceoverRecorder::watchForSleep()
{
    std::lock_guard guard(lock_);
    if (sleepObserver_)
        return;
    std::weak_ptr<VoiceoverRecorder> weak = weak_from_this();
    auto observer = std::make_shared<SleepObserver>();
    observer->watch = new platform::power::SleepWatch([weak] {
        if (auto self = weak.lock())
            self->machineWillSleep();
    });
    sleepObserver_ = observer;
}

void VoiceoverRecorder::teardown()
{
    std::shared_ptr<Watchdog> watchdog;
    std::shared_ptr<SleepObserver> sleep;
    {
        std::lock_guard guard(lock_);
        watchdog = std::exchange(watchdog_, nullptr);
        sleep = std::exchange(sleepObserver_, nullptr);
    }
    if (watchdog) {
        {
            std::lock_guard guard(watchdog->mutex);
            watchdog->cancelled = true;
        }
        watchdog->wake.notify_all();
        if (watchdog->thread.get_id() == std::this_thread::get_id())
            watchdog->thread.detach();
        else if (watchdog->thread.joinable())
            watchdog->thread.join();
    }
    if (sleep)
        platform::power::SleepWatch::dispose(sleep->watch);
    if (auto work = source_->stop())
        shutdownQueue().post(std::move(work));
}

VoiceoverOutcome VoiceoverRecorder::finish()
{
    return finish(false);
}

VoiceoverOutcome VoiceoverRecorder::finish(bool reporting)
{
    std::unique_ptr<Session> session;
    {
        std::unique_lock guard(lock_);
        if (!session_) {
            // A close in progress on another thread belongs to the recording this
            // call is about: wait for it instead of handing back an older outcome.
            closed_.wait(guard, [&] { return !finishing_; });
            if (lastOutcome_)
                return *lastOutcome_;
            return VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(0));
        }
        session = std::move(session_);
        finishing_ = true;
    }
    teardown();
    flush(*session);
    session->file->close();
    const VoiceoverOutcome result = outcome(*session);
    {
        std::lock_guard guard(lock_);
        finishing_ = false;
        lastOutcome_ = result;
    }
    closed_.notify_all();
    if (reporting && onEnded)
        onEnded(result);
    return result;
}

void VoiceoverRecorder::discard()
{
    std::unique_ptr<Session> session;
    {
        std::lock_guard guard(lock_);
        session = std::move(session_);
    }
    teardown();
    if (session) {
        session->file->close();
        platform::files::removeFile(session->file->url());
    }
}

double VoiceoverRecorder::recordedSeconds() const
{
    std::lock_guard guard(lock_);
    return session_ ? session_->writtenSeconds() : 0;
}

VoiceoverOutcome VoiceoverRecorder::outcome(Session& session)
{
    const double written = session.writtenSeconds();
    const QString url = session.file->url();
    const double d = VoiceoverFormat::measure(url).value_or(written);
    const bool anyFrames = session.file->frameCount() > 0;

    auto failureFor = [&](const Ending& ending) {
        switch (ending.kind) {
        case EndingKind::writeFailed:
            return VoiceoverFailure::writeFailed(ending.text, d);
        case EndingKind::inputStopped:
            return VoiceoverFailure::inputStopped(ending.text, d);
        case EndingKind::diskFull:
            return VoiceoverFailure::diskFilled(d);
        case EndingKind::slept:
            return VoiceoverFailure::machineSlept(d);
        case EndingKind::nothingArrived:
            return VoiceoverFailure::nothingArrived(silenceLimit);
        case EndingKind::nothingWritten:
            return VoiceoverFailure::nothingWritten(silenceLimit);
        case EndingKind::silent:
            break;
        }
        return VoiceoverFailure::inputSilent(d);
    };

    if (d >= kShortest && anyFrames && session.everyWrittenSampleIsZero) {
        platform::files::removeFile(url);
        return VoiceoverOutcome::nothing(VoiceoverFailure::inputSilent(d));
    }
    if (d >= kShortest) {
        const QFileInfo info(url);
        QString finalURL = url;
        if (auto moved = VoiceoverStash::movedToFreeName(url, folder_, info.completeBaseName(), info.suffix()))
            finalURL = *moved;
        const MediaTime firstSample = session.firstSampleAt.value_or(session.pressedAt);
        VoiceoverKivo kivo;
        kivo.url = finalURL;
        kivo.start
            = VoiceoverAnchor { session.projectTimeAtPress, session.pressedAt, firstSample, session.inputLatency }
                  .start();
        kivo.duration = d;
        kivo.sampleRate = session.sampleRate;
        kivo.channels = session.channels;
        const double delay = (firstSample - session.pressedAt).seconds();
        kivo.latency = std::isfinite(delay) ? delay - session.inputLatency : 0;
        if (session.ending)
            kivo.endedEarly = failureFor(*session.ending);
        kivo.name = QFileInfo(finalURL).completeBaseName();
        return VoiceoverOutcome::kept(kivo);
    }
    platform::files::removeFile(url);
    if (session.ending)
        return VoiceoverOutcome::nothing(failureFor(*session.ending));
    return VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(d));
}
