#pragma once

#include "capture/CaptureSubject.h"
#include "capture/MicLevelMonitor.h"
#include "platform/screen/ShareableWindow.h"
#include "ui/recording/RecordPanelState.h"
#include "ui/recording/SelfViewSession.h"

#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QVariantList>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class ScreenGrant;
namespace platform
{
class Defaults;
}

namespace Surfaces
{

// The record panel's model: keeps the panel's state in step with the settings, the
// screen grant, the microphones, cameras, plugged-in devices and windows; runs the
// panel's previews (the level meter, the camera self-view, the device's screen) only
// while the panel is open; and carries out the panel's actions, Record among them.
// Main thread only.
class RecordPanelModel : public QObject
{
    Q_OBJECT
    // The state, field by field as the view draws it.
    Q_PROPERTY(QString source READ sourceName NOTIFY stateChanged)
    Q_PROPERTY(bool micOn READ micOn NOTIFY stateChanged)
    Q_PROPERTY(QString micLine READ micLine NOTIFY stateChanged)
    Q_PROPERTY(bool camOn READ camOn NOTIFY stateChanged)
    Q_PROPERTY(QString camLine READ camLine NOTIFY stateChanged)
    Q_PROPERTY(QVariantList windows READ windowItems NOTIFY stateChanged)
    Q_PROPERTY(QString hintText READ hintText NOTIFY stateChanged)
    Q_PROPERTY(bool hintIsProblem READ hintIsProblem NOTIFY stateChanged)
    Q_PROPERTY(QString hintGlyph READ hintGlyph NOTIFY stateChanged)
    Q_PROPERTY(QString hintFixTitle READ hintFixTitle NOTIFY stateChanged)
    Q_PROPERTY(bool hintIsWindowMenu READ hintIsWindowMenu NOTIFY stateChanged)
    Q_PROPERTY(bool recordEnabled READ recordEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool showsSelfView READ showsSelfView NOTIFY stateChanged)
    // The model's other published fields.
    Q_PROPERTY(QString tip READ tipText NOTIFY tipChanged)
    Q_PROPERTY(int refusals READ refusals NOTIFY refusalsChanged)
    Q_PROPERTY(QStringList micMenuNames READ micMenuNames NOTIFY micMenuNamesChanged)
    Q_PROPERTY(QStringList camMenuNames READ camMenuNames NOTIFY camMenuNamesChanged)
    Q_PROPERTY(double micLevel READ micLevel NOTIFY micLevelChanged)
    Q_PROPERTY(int presentations READ presentations NOTIFY presentationsChanged)
    Q_PROPERTY(platform::player::FrameStream* selfViewStream READ selfViewStream NOTIFY selfViewChanged)
    Q_PROPERTY(QString selfViewProblem READ selfViewProblemText NOTIFY selfViewProblemChanged)
    Q_PROPERTY(platform::player::FrameStream* phonePreviewStream READ phonePreviewStream NOTIFY phonePreviewChanged)

public:
    // What the model reads of the world and asks of it; the machine's own unless a test
    // gives its own.
    struct World {
        // Screen recording granted now.
        std::function<bool()> screenPreflight;
        // The windows that could be recorded, bottom first, or why they cannot be listed.
        std::function<std::expected<std::vector<platform::screen::ShareableWindow>, QString>()> shareableWindows;
        // The window's frame now; none when it has gone.
        std::function<std::optional<QRectF>(quint32 windowID)> windowFrame;
        // Kivo's own process, whose windows are never offered.
        qint64 ownProcessID = 0;
        // Starts a recording of the subject; the recorder decides whether it can.
        std::function<void(const CaptureSubject&)> record;
        // Lets the person drag out an area, then answers it, or none when cancelled.
        std::function<void(std::function<void(std::optional<QRectF>)>)> pickArea;
        std::function<void()> openScreenSettings;
        std::function<void()> relaunch;
    };

    static RecordPanelModel& shared();
    RecordPanelModel(World world, platform::Defaults& defaults, ScreenGrant& grant, QObject* parent = nullptr);
    ~RecordPanelModel() override;

    // The machine's own world.
    static World machineWorld();

    const RecordPanelState& state() const { return state_; }
    // Writes the state; the window controller writes `area` and `pickedWindowID`.
    void setState(const RecordPanelState& state);
    void setArea(std::optional<QRectF> area);
    Q_INVOKABLE void pickWindow(quint32 windowID);

    const std::optional<QString>& tip() const { return tip_; }
    void setTip(std::optional<QString> tip);
    int refusals() const { return refusals_; }
    const QStringList& micMenuNames() const { return micMenuNames_; }
    const QStringList& camMenuNames() const { return camMenuNames_; }
    double micLevel() const { return micLevel_; }
    int presentations() const { return presentations_; }
    void addPresentation();
    bool isOpen() const { return isOpen_; }
    void setIsOpen(bool open) { isOpen_ = open; }
    // The action that closes the panel; installed by the window controller on each show.
    std::function<void()> close = [] {};

    SelfViewSession* selfView() const { return selfView_.get(); }
    const std::optional<QString>& selfViewProblem() const { return selfViewProblem_; }
    SelfViewSession* phonePreview() const { return phonePreview_.get(); }
    // The meter's microphone; empty when no meter runs.
    QString meterDeviceID() const;

    // Called by the view.
    Q_INVOKABLE void choose(const QString& source);
    void choose(RecordSource source);
    Q_INVOKABLE void toggleMic();
    Q_INVOKABLE void toggleCamera();
    // An empty name turns the device off.
    Q_INVOKABLE void pickMic(const QString& name);
    Q_INVOKABLE void pickCamera(const QString& name);
    void pickMic(const std::optional<QString>& name);
    void pickCamera(const std::optional<QString>& name);
    Q_INVOKABLE void fixHint();
    void fix(RecordHint::Fix fix);
    Q_INVOKABLE void record();
    Q_INVOKABLE void closePanel() { close(); }

    // Called by the window controller.
    void refresh();
    void refreshWindows();
    void syncMeter();
    void syncSelfView();
    void syncPhonePreview();
    void stopMeter();
    void stopSelfView();
    void stopPhonePreview();

    // The hint line's glyph: a problem warns whatever the source.
    static QString glyph(const RecordPanelState& state);
    // The fix button's title.
    static QString fixTitle(RecordHint::Fix fix);
    // The windows offered: normal windows and dialogs, big enough, titled, not Kivo's own,
    // front first.
    static std::vector<WindowChoice> recordableWindows(
        const std::vector<platform::screen::ShareableWindow>& bottomFirst, qint64 ownProcessID);

    static inline const QString kCameraBusy
        = QStringLiteral("Another app is using the camera. Close it, then switch the camera off and on.");
    static inline const QString kCameraOff
        = QStringLiteral("Camera is off for Kivo. This account may not read the camera: add it to the video "
                         "group, then log out and in again.");
    static inline const QString kNoCamera = QStringLiteral("No camera found. Plug one in.");

signals:
    void stateChanged();
    void tipChanged();
    void refusalsChanged();
    void micMenuNamesChanged();
    void camMenuNamesChanged();
    void micLevelChanged();
    void presentationsChanged();
    void selfViewChanged();
    void selfViewProblemChanged();
    void phonePreviewChanged();

private:
    QString sourceName() const { return RecordSources::rawValue(state_.source); }
    bool micOn() const { return state_.micOn; }
    bool camOn() const { return state_.camOn; }
    QString micLine() const;
    QString camLine() const;
    QVariantList windowItems() const;
    QString hintText() const { return state_.hint().text; }
    bool hintIsProblem() const { return state_.hint().isProblem; }
    QString hintGlyph() const { return glyph(state_); }
    QString hintFixTitle() const;
    bool hintIsWindowMenu() const;
    bool recordEnabled() const { return state_.recordEnabled(); }
    bool showsSelfView() const { return state_.showsSelfView(); }
    QString tipText() const { return tip_.value_or(QString()); }
    platform::player::FrameStream* selfViewStream() const { return selfView_ ? selfView_->stream() : nullptr; }
    QString selfViewProblemText() const { return selfViewProblem_.value_or(QString()); }
    platform::player::FrameStream* phonePreviewStream() const
    {
        return phonePreview_ ? phonePreview_->stream() : nullptr;
    }

    void setMicLevel(double level);
    void setSelfViewProblem(std::optional<QString> problem);
    void refreshDevices();
    void refreshPhone();
    void refuse(const QString& why);
    // Frees the devices for the recording; only once the recording is sure to start.
    void stopPreviews();
    void start(const CaptureSubject& subject);

    World world_;
    platform::Defaults& defaults_;
    ScreenGrant& grant_;
    RecordPanelState state_;
    std::optional<QString> tip_;
    int refusals_ = 0;
    QStringList micMenuNames_;
    QStringList camMenuNames_;
    double micLevel_ = 0;
    std::unique_ptr<MicLevelMonitor> levelMonitor_;
    bool isOpen_ = false;
    std::unique_ptr<SelfViewSession> phonePreview_;
    int presentations_ = 0;
    std::map<quint32, platform::screen::ShareableWindow> scWindows_;
    std::map<QString, QString> camUIDs_;
    std::map<QString, QString> micUIDs_;
    std::unique_ptr<SelfViewSession> selfView_;
    std::optional<QString> selfViewProblem_;
    // Counts meters started, so a level from a stopped meter is dropped.
    quint64 meterSerial_ = 0;
};

} // namespace Surfaces
