#include "voiceover/VoiceoverModel.h"

#include "platform/tasks/Uptime.h"
#include "voiceover/MicrophoneSource.h"
#include "voiceover/VoiceoverStash.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cmath>

namespace Surfaces
{

namespace
{

platform::media::MediaTime hostNow()
{
    return platform::media::MediaTime::fromSeconds(platform::tasks::uptimeSeconds(), kUptimeTimescale);
}

} // namespace

VoiceoverModel::VoiceoverModel(
    KivoDocument* document, PreviewPlayback* player, std::shared_ptr<VoiceoverRecording> recorder, QObject* parent)
    : QObject(parent)
    , document_(document)
    , player_(player)
{
    if (recorder) {
        makeRecorder_ = [recorder] { return recorder; };
    } else {
        makeRecorder_ = [] {
            return std::shared_ptr<VoiceoverRecording>(
                VoiceoverRecorder::make(std::make_shared<MicrophoneSource>(), VoiceoverStash::folder()));
        };
    }
    ticker_.setInterval(100);
    connect(&ticker_, &QTimer::timeout, this, &VoiceoverModel::tick);
}

VoiceoverModel::~VoiceoverModel() = default;

void VoiceoverModel::setState(State state)
{
    if (state == state_)
        return;
    state_ = std::move(state);
    emit stateChanged();
}

void VoiceoverModel::setSeconds(double seconds)
{
    if (seconds == seconds_)
        return;
    seconds_ = seconds;
    emit secondsChanged();
}

void VoiceoverModel::buttonPressed()
{
    switch (state_.kind) {
    case State::Kind::ready:
    case State::Kind::countdown:
        cancel();
        return;
    case State::Kind::recording:
        stop();
        return;
    case State::Kind::added:
    case State::Kind::failed:
    case State::Kind::idle:
        break;
    }
    player_->pause();
    const RawRange kept = document_ ? document_->trimRange() : RawRange {};
    const double t = player_->rawTime();
    const double at = std::min(std::max(t, kept.lower), std::max(kept.lower, kept.upper - 1.0));
    setState(State::ready(std::isfinite(at) ? at : kept.lower));
}

void VoiceoverModel::start()
{
    // A second "Start talking" while the first still waits for the microphone
    // would make a second recorder for the same attempt; the first one goes on.
    if (state_.kind != State::Kind::ready || flowRunning_)
        return;
    const double at = state_.at;
    recorder_ = makeRecorder_();
    const std::shared_ptr<VoiceoverRecording> recorder = recorder_;
    const quint64 flow = ++flow_;
    flowRunning_ = true;
    recorder->requestAccess().then(this, [this, flow, at, recorder](VoiceoverRecording::AuthorizationStatus) {
        if (flow != flow_ || state_.kind != State::Kind::ready) {
            if (flow == flow_)
                flowRunning_ = false;
            return;
        }
        if (auto refused = recorder->preflight()) {
            flowRunning_ = false;
            setState(State::failed(refused->sentence()));
            return;
        }
        countdown(3, at, flow, recorder);
    });
}

void VoiceoverModel::countdown(int number, double at, quint64 flow, std::shared_ptr<VoiceoverRecording> recorder)
{
    setState(State::countdown(number, at));
    auto next = [this, number, at, flow, recorder] {
        if (flow != flow_ || state_.kind != State::Kind::countdown)
            return;
        if (number > 1) {
            countdown(number - 1, at, flow, recorder);
            return;
        }
        flowRunning_ = false;
        begin(at, recorder);
    };
    if (countdownStep.count() == 0)
        next();
    else
        QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(countdownStep), this, next);
}

void VoiceoverModel::begin(double at, const std::shared_ptr<VoiceoverRecording>& recorder)
{
    player_->seek(at);
    auto started = recorder->start(at, hostNow(), QDateTime::currentDateTime());
    if (!started) {
        setState(State::failed(started.error().sentence()));
        return;
    }
    setState(State::recording(at));
    setSeconds(0);
    player_->play();
    ticker_.start();
}

void VoiceoverModel::tick()
{
    if (state_.kind != State::Kind::recording || !recorder_) {
        ticker_.stop();
        return;
    }
    setSeconds(recorder_->recordedSeconds());
    if (!player_->isPlaying())
        stop();
}

void VoiceoverModel::stop()
{
    if (state_.kind != State::Kind::recording || !recorder_)
        return;
    ticker_.stop();
    player_->pause();
    const VoiceoverOutcome outcome = recorder_->finish();
    recorder_.reset();
    if (!outcome.isKept()) {
        setState(State::failed(outcome.failure().sentence()));
        return;
    }
    place(outcome.kivo());
}

void VoiceoverModel::place(const VoiceoverKivo& kivo)
{
    if (!document_) {
        setState(State::failed(QStringLiteral("The voiceover could not be added to the strip. The file is at ")
            + kivo.url + QStringLiteral(".")));
        return;
    }
    const QString movie = document_->movieURL();
    Voiceover voiceover;
    voiceover.id = QUuid::createUuid();
    QString extension = QFileInfo(kivo.url).suffix();
    if (extension.isEmpty())
        extension = QStringLiteral("caf");
    voiceover.file = Voiceover::fileName(movie, voiceover.id, extension);
    voiceover.start = kivo.start;
    voiceover.duration = kivo.duration;
    voiceover.micUnder = Voiceover::defaultMicUnder;
    const QString destination
        = voiceover.audioPath(movie).value_or(QDir(QFileInfo(movie).absolutePath()).filePath(voiceover.file));

    if (auto moved = VoiceoverStash::moveFile(kivo.url, destination); !moved) {
        setState(State::failed(QStringLiteral("Your voiceover was recorded but could not be moved next to the kivo (")
            + VoiceoverFailure::tidy(moved.error().message) + QStringLiteral("). It is still at ") + kivo.url
            + QStringLiteral(". Check that the kivos folder can be written to, then record it again.")));
        return;
    }
    if (!document_->addVoiceover(voiceover)) {
        setState(State::failed(QStringLiteral("The voiceover could not be added to the strip. The file is at ")
            + destination + QStringLiteral(".")));
        return;
    }
    QString sentence = QString::asprintf("%.1f s, on the strip in orange. Drag it to move it.", kivo.duration);
    if (kivo.endedEarly)
        sentence += QLatin1Char(' ') + kivo.endedEarly->sentence();
    setState(State::added(sentence));
}

void VoiceoverModel::cancel()
{
    ++flow_;
    flowRunning_ = false;
    ticker_.stop();
    if (state_.kind == State::Kind::recording) {
        if (recorder_)
            recorder_->discard();
        player_->pause();
    }
    recorder_.reset();
    setState(State::idle());
}

std::optional<std::pair<double, double>> VoiceoverModel::liveSpan(double playhead) const
{
    if (state_.kind != State::Kind::recording)
        return std::nullopt;
    const double t = state_.at;
    const double p = std::isfinite(playhead) ? playhead : t;
    return std::make_pair(t, std::max(p, t + 0.2));
}

} // namespace Surfaces
