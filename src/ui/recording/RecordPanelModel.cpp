#include "ui/recording/RecordPanelModel.h"

#include "capture/CameraCapture.h"
#include "capture/CaptureDefaults.h"
#include "capture/DeviceDiscovery.h"
#include "capture/MicCapture.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/permissions/Permissions.h"
#include "platform/screen/ShareableContent.h"
#include "ui/recording/AreaFrameMath.h"
#include "ui/recording/AreaPicker.h"
#include "recording/FailureAdvice.h"
#include "recording/RecordingController.h"
#include "recording/ScreenGrant.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>

namespace Surfaces
{

namespace
{

// The smallest window worth offering, in points: anything this narrow or low is a
// tool strip or a pop-up rather than something a person records.
constexpr double kMinWindowWidth = 120;
constexpr double kMinWindowHeight = 90;

} // namespace

RecordPanelModel::World RecordPanelModel::machineWorld()
{
    World world;
    world.screenPreflight
        = [] { return platform::permissions::screenRecording() == platform::permissions::Status::granted; };
    world.shareableWindows = []() -> std::expected<std::vector<platform::screen::ShareableWindow>, QString> {
        auto content = platform::screen::ShareableContent::current();
        if (!content)
            return std::unexpected(content.error());
        return content->windows;
    };
    world.windowFrame = [](quint32 id) { return platform::screen::currentWindowFrame(id); };
    world.ownProcessID = QCoreApplication::applicationPid();
    world.record = [](const CaptureSubject& subject) { RecordingController::shared().record(subject); };
    world.openScreenSettings = [] { InputServices::openSettings(InputService::screen); };
    world.relaunch = [] { RecordingController::shared().relaunch(); };
    world.pickArea = [](std::function<void(std::optional<QRectF>)> answer) {
        AreaPicker::shared().pick([answer = std::move(answer)](std::optional<QRectF> rect) {
            // The picker answers in points; the capture takes root pixels.
            QScreen* primary = QGuiApplication::primaryScreen();
            const double scale = primary ? primary->devicePixelRatio() : 1;
            answer(rect ? std::optional(AreaFrameMath::toRootPixels(*rect, scale)) : std::nullopt);
        });
    };
    return world;
}

RecordPanelModel& RecordPanelModel::shared()
{
    static RecordPanelModel* model = new RecordPanelModel(
        machineWorld(), platform::Defaults::standard(), ScreenGrant::shared()); // lives as long as the process
    return *model;
}

RecordPanelModel::RecordPanelModel(World world, platform::Defaults& defaults, ScreenGrant& grant, QObject* parent)
    : QObject(parent)
    , world_(std::move(world))
    , defaults_(defaults)
    , grant_(grant)
{
}

RecordPanelModel::~RecordPanelModel()
{
    stopMeter();
    stopSelfView();
    stopPhonePreview();
}

void RecordPanelModel::setState(const RecordPanelState& state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged();
}

void RecordPanelModel::setArea(std::optional<QRectF> area)
{
    RecordPanelState next = state_;
    next.area = area;
    setState(next);
}

void RecordPanelModel::pickWindow(quint32 windowID)
{
    RecordPanelState next = state_;
    next.pickedWindowID = windowID;
    setState(next);
}

void RecordPanelModel::setTip(std::optional<QString> tip)
{
    if (tip == tip_)
        return;
    tip_ = std::move(tip);
    emit tipChanged();
}

void RecordPanelModel::addPresentation()
{
    ++presentations_;
    emit presentationsChanged();
}

QString RecordPanelModel::meterDeviceID() const
{
    return levelMonitor_ ? levelMonitor_->deviceID() : QString();
}

void RecordPanelModel::setMicLevel(double level)
{
    if (level == micLevel_)
        return;
    micLevel_ = level;
    emit micLevelChanged();
}

void RecordPanelModel::setSelfViewProblem(std::optional<QString> problem)
{
    if (problem == selfViewProblem_)
        return;
    selfViewProblem_ = std::move(problem);
    emit selfViewProblemChanged();
}

// --- Reading the world ---

void RecordPanelModel::refresh()
{
    RecordPanelState next = state_;
    next.micOn = CaptureDefaults::wants(CaptureDefaults::Key::mic, defaults_);
    next.camOn = CaptureDefaults::wants(CaptureDefaults::Key::camera, defaults_);
    next.screenGranted = world_.screenPreflight ? world_.screenPreflight() : true;
    if (!next.screenGranted && grant_.usableInThisProcess())
        grant_.withdraw(); // the grant was taken back while Kivo ran
    next.screenUsable = grant_.usableInThisProcess();
    next.screenStale = grant_.stale();
    setState(next);
    refreshDevices();
    refreshPhone();
    if (state_.source == RecordSource::window)
        QTimer::singleShot(0, this, [this] { refreshWindows(); });
    syncSelfView();
}

void RecordPanelModel::refreshDevices()
{
    RecordPanelState next = state_;
    QStringList micNames;
    micUIDs_.clear();
    for (const auto& mic : MicCapture::availableMics()) {
        micNames << mic.description;
        micUIDs_.try_emplace(mic.description, mic.name);
    }
    const auto mic = MicCapture::pickMic(defaults_);
    next.micName = mic ? std::optional(mic->description) : std::nullopt;

    QStringList camNames;
    camUIDs_.clear();
    for (const auto& camera : CameraCapture::availableCameras()) {
        camNames << camera.name;
        camUIDs_.try_emplace(camera.name, camera.uniqueID);
    }
    const auto camera = CameraCapture::pickCamera(defaults_);
    next.camName = camera ? std::optional(camera->name) : std::nullopt;

    if (micNames != micMenuNames_) {
        micMenuNames_ = micNames;
        emit micMenuNamesChanged();
    }
    if (camNames != camMenuNames_) {
        camMenuNames_ = camNames;
        emit camMenuNamesChanged();
    }
    setState(next);
}

void RecordPanelModel::refreshPhone()
{
    DeviceDiscovery::shared().refresh();
    const auto& devices = DeviceDiscovery::shared().devices();
    RecordPanelState next = state_;
    next.iPhoneName = devices.empty() ? std::nullopt : std::optional(devices.front().name);
    setState(next);
}

std::vector<WindowChoice> RecordPanelModel::recordableWindows(
    const std::vector<platform::screen::ShareableWindow>& bottomFirst, qint64 ownProcessID)
{
    std::vector<WindowChoice> choices;
    for (auto it = bottomFirst.rbegin(); it != bottomFirst.rend(); ++it) {
        const auto& window = *it;
        if (window.isDesktop || !window.isNormalOrDialog || window.frame.width() <= kMinWindowWidth
            || window.frame.height() <= kMinWindowHeight)
            continue;
        if (window.title.isEmpty())
            continue;
        if (ownProcessID != 0 && window.processID == ownProcessID)
            continue;
        if (std::any_of(choices.begin(), choices.end(), [&](const WindowChoice& c) { return c.id == window.windowID; }))
            continue;
        choices.push_back({ window.windowID, window.title, window.applicationName });
    }
    return choices;
}

void RecordPanelModel::refreshWindows()
{
    if (!(state_.screenGranted && state_.screenUsable)) {
        RecordPanelState next = state_;
        next.setWindows({});
        setState(next);
        return;
    }
    if (!world_.shareableWindows)
        return;
    const auto listed = world_.shareableWindows();
    if (!listed)
        return; // the list stays as it was
    const std::vector<WindowChoice> choices = recordableWindows(*listed, world_.ownProcessID);
    scWindows_.clear();
    for (const auto& window : *listed)
        if (std::any_of(choices.begin(), choices.end(), [&](const WindowChoice& c) { return c.id == window.windowID; }))
            scWindows_.try_emplace(window.windowID, window);
    RecordPanelState next = state_;
    next.setWindows(choices);
    setState(next);
}

// --- The previews ---

void RecordPanelModel::syncMeter()
{
    const auto mic = MicCapture::pickMic(defaults_);
    const bool wanted = isOpen_ && state_.micOn && mic
        && MicCapture::requestAccessIfNeeded() == MicCapture::AuthorizationStatus::authorized;
    if (!wanted) {
        stopMeter();
        return;
    }
    if (levelMonitor_ && levelMonitor_->deviceID() == mic->name)
        return;
    stopMeter();
    const quint64 serial = ++meterSerial_;
    QPointer<RecordPanelModel> self(this);
    levelMonitor_ = MicLevelMonitor::make(*mic, [self, serial](double level) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, serial, level] {
                if (self && self->levelMonitor_ && self->meterSerial_ == serial)
                    self->setMicLevel(level);
            },
            Qt::QueuedConnection);
    });
}

void RecordPanelModel::stopMeter()
{
    if (levelMonitor_) {
        levelMonitor_->stop();
        levelMonitor_.reset();
    }
    ++meterSerial_;
    setMicLevel(0);
}

void RecordPanelModel::syncPhonePreview()
{
    const auto& devices = DeviceDiscovery::shared().devices();
    if (!(isOpen_ && state_.source == RecordSource::iphone && !devices.empty())) {
        stopPhonePreview();
        return;
    }
    if (phonePreview_ && phonePreview_->deviceID() == devices.front().uniqueID)
        return;
    stopPhonePreview();
    phonePreview_ = SelfViewSession::open(devices.front());
    if (phonePreview_)
        emit phonePreviewChanged();
}

void RecordPanelModel::stopPhonePreview()
{
    if (!phonePreview_)
        return;
    phonePreview_->stop();
    phonePreview_.reset();
    emit phonePreviewChanged();
}

void RecordPanelModel::syncSelfView()
{
    // The camera is the recording's once the panel has gone: a preview runs only while
    // the panel is open, whatever asks for it.
    if (!isOpen_ || !state_.showsSelfView()) {
        stopSelfView();
        return;
    }
    // The permission layer's answer: no camera at all is not a refusal, it is "no camera".
    switch (platform::permissions::camera()) {
    case platform::permissions::Status::notDetermined:
        // Linux answers at once; were it to ask, the answer comes back through here.
        QTimer::singleShot(0, this, [this] { syncSelfView(); });
        return;
    case platform::permissions::Status::denied:
        stopSelfView();
        setSelfViewProblem(kCameraOff);
        return;
    case platform::permissions::Status::granted:
        break;
    }
    const auto camera = CameraCapture::pickCamera(defaults_);
    if (!camera) {
        stopSelfView();
        setSelfViewProblem(kNoCamera);
        return;
    }
    if (selfView_ && selfView_->deviceID() == camera->uniqueID)
        return;
    stopSelfView();
    QPointer<RecordPanelModel> self(this);
    const QString deviceID = camera->uniqueID;
    selfView_ = SelfViewSession::open(*camera, [self, deviceID] {
        // The camera opened but would not stream: drop the dead preview and say why.
        if (!self || !self->selfView_ || self->selfView_->deviceID() != deviceID)
            return;
        self->stopSelfView();
        self->setSelfViewProblem(kCameraBusy);
    });
    if (selfView_)
        emit selfViewChanged();
    else
        setSelfViewProblem(kCameraBusy);
}

void RecordPanelModel::stopSelfView()
{
    if (selfView_) {
        selfView_->stop();
        selfView_.reset();
        emit selfViewChanged();
    }
    setSelfViewProblem(std::nullopt);
}

void RecordPanelModel::stopPreviews()
{
    stopSelfView();
    stopMeter();
    stopPhonePreview();
}

// --- The person's actions ---

void RecordPanelModel::choose(const QString& source)
{
    if (const auto known = RecordSources::fromRawValue(source))
        choose(*known);
}

void RecordPanelModel::choose(RecordSource source)
{
    RecordPanelState next = state_;
    next.source = source;
    setState(next);
    syncSelfView();
    if (source == RecordSource::iphone)
        refreshPhone();
    else if (source == RecordSource::window)
        QTimer::singleShot(0, this, [this] { refreshWindows(); });
    syncPhonePreview();
}

void RecordPanelModel::toggleMic()
{
    RecordPanelState next = state_;
    next.micOn = !next.micOn;
    setState(next);
    defaults_.set(CaptureDefaults::defaultsKey(CaptureDefaults::Key::mic), state_.micOn);
    syncMeter();
}

void RecordPanelModel::toggleCamera()
{
    RecordPanelState next = state_;
    next.camOn = !next.camOn;
    setState(next);
    defaults_.set(CaptureDefaults::defaultsKey(CaptureDefaults::Key::camera), state_.camOn);
    syncSelfView();
}

void RecordPanelModel::pickMic(const QString& name)
{
    pickMic(name.isEmpty() ? std::nullopt : std::optional(name));
}

void RecordPanelModel::pickCamera(const QString& name)
{
    pickCamera(name.isEmpty() ? std::nullopt : std::optional(name));
}

void RecordPanelModel::pickMic(const std::optional<QString>& name)
{
    RecordPanelState next = state_;
    if (name) {
        next.micOn = true;
        next.micName = *name;
        const auto uid = micUIDs_.find(*name);
        MicCapture::setPreferredUID(uid == micUIDs_.end() ? std::nullopt : std::optional(uid->second), defaults_);
    } else {
        next.micOn = false;
    }
    setState(next);
    defaults_.set(CaptureDefaults::defaultsKey(CaptureDefaults::Key::mic), state_.micOn);
    syncMeter();
}

void RecordPanelModel::pickCamera(const std::optional<QString>& name)
{
    RecordPanelState next = state_;
    if (name) {
        next.camOn = true;
        next.camName = *name;
        const auto uid = camUIDs_.find(*name);
        CameraCapture::setPreferredUID(uid == camUIDs_.end() ? std::nullopt : std::optional(uid->second), defaults_);
    } else {
        next.camOn = false;
    }
    setState(next);
    defaults_.set(CaptureDefaults::defaultsKey(CaptureDefaults::Key::camera), state_.camOn);
    syncSelfView();
}

void RecordPanelModel::fixHint()
{
    if (const auto fix = state_.hint().fix)
        this->fix(*fix);
}

void RecordPanelModel::fix(RecordHint::Fix fix)
{
    switch (fix) {
    case RecordHint::Fix::openScreenSettings:
        if (!grant_.usableInThisProcess())
            defaults_.set(ScreenGrantMemory::kAskedAwaitingLaunch, true);
        if (world_.openScreenSettings)
            world_.openScreenSettings();
        break;
    case RecordHint::Fix::reopen:
        if (world_.relaunch)
            world_.relaunch();
        break;
    }
}

void RecordPanelModel::refuse(const QString& why)
{
    ++refusals_;
    emit refusalsChanged();
    if (!why.isEmpty())
        platform::log::write(QStringLiteral("Kivo: Record was refused from the record panel: ") + why);
}

void RecordPanelModel::start(const CaptureSubject& subject)
{
    stopPreviews();
    setTip(std::nullopt);
    close();
    if (world_.record)
        world_.record(subject);
}

void RecordPanelModel::record()
{
    refresh();
    const RecordDecision decision = state_.decision();
    // Every check that can still refuse comes before the previews stop, so a refusal
    // leaves the self-view and the meter running.
    if (const auto* explain = decision.get<RecordDecision::Explain>()) {
        refuse(explain->hint.text);
        return;
    }
    if (const auto* window = decision.get<RecordDecision::StartWindow>()) {
        const auto found = scWindows_.find(window->id);
        const bool stillThere
            = found != scWindows_.end() && (!world_.windowFrame || world_.windowFrame(window->id).has_value());
        if (!stillThere) {
            RecordPanelState next = state_;
            next.pickedWindowID.reset();
            setState(next);
            refuse({});
            return;
        }
        start(CaptureSubject::window(found->second));
        return;
    }
    if (const auto* area = decision.get<RecordDecision::StartArea>()) {
        const QRectF rect = area->rect; // closing clears the state's area
        start(CaptureSubject::area(rect));
        return;
    }
    if (decision.get<RecordDecision::StartScreen>()) {
        start(CaptureSubject::display());
        return;
    }
    if (decision.get<RecordDecision::StartIPhone>()) {
        DeviceDiscovery::shared().refresh();
        const auto devices = DeviceDiscovery::shared().devices();
        if (devices.empty()) {
            RecordPanelState next = state_;
            next.iPhoneName.reset();
            setState(next);
            refuse({});
            return;
        }
        start(CaptureSubject::device(devices.front()));
        return;
    }
    if (decision.get<RecordDecision::PickAreaThenStart>()) {
        stopPreviews();
        setTip(std::nullopt);
        close();
        auto recordArea = [record = world_.record](std::optional<QRectF> rect) {
            if (!rect) {
                platform::log::write(QStringLiteral("Kivo: the area pick was cancelled; nothing was recorded."));
                return;
            }
            if (record)
                record(CaptureSubject::area(*rect));
        };
        if (world_.pickArea)
            world_.pickArea(recordArea);
        else
            recordArea(std::nullopt);
    }
}

// --- What the view reads ---

QString RecordPanelModel::micLine() const
{
    if (!state_.micOn)
        return QStringLiteral("Off");
    return state_.micName.value_or(QStringLiteral("No microphone found"));
}

QString RecordPanelModel::camLine() const
{
    if (!state_.camOn)
        return QStringLiteral("Off");
    return state_.camName.value_or(QStringLiteral("No camera found"));
}

QVariantList RecordPanelModel::windowItems() const
{
    QVariantList items;
    for (const WindowChoice& choice : state_.windows)
        items << QVariantMap { { QStringLiteral("windowID"), choice.id }, { QStringLiteral("label"), choice.label() } };
    return items;
}

QString RecordPanelModel::glyph(const RecordPanelState& state)
{
    if (state.hint().isProblem)
        return QStringLiteral("warn");
    switch (state.source) {
    case RecordSource::screen:
        return QStringLiteral("display");
    case RecordSource::window:
        return state.pickedWindow() ? QStringLiteral("window") : QStringLiteral("hand");
    case RecordSource::area:
        return QStringLiteral("area");
    case RecordSource::iphone:
        return QStringLiteral("iphone");
    }
    return {};
}

QString RecordPanelModel::fixTitle(RecordHint::Fix fix)
{
    switch (fix) {
    case RecordHint::Fix::openScreenSettings:
        return QStringLiteral("Open Settings");
    case RecordHint::Fix::reopen:
        return QStringLiteral("Reopen Kivo");
    }
    return {};
}

QString RecordPanelModel::hintFixTitle() const
{
    const auto fix = state_.hint().fix;
    // No button where there is nothing to open: the hint says what to do.
    if (fix == RecordHint::Fix::openScreenSettings && !InputServices::canOpenSettings(InputService::screen))
        return {};
    return fix ? fixTitle(*fix) : QString();
}

bool RecordPanelModel::hintIsWindowMenu() const
{
    return state_.source == RecordSource::window && !state_.hint().isProblem;
}

} // namespace Surfaces
