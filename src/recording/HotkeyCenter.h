#pragma once

#include "platform/input/GlobalHotKeys.h"

#include <QObject>

#include <memory>
#include <optional>

class RecordingController;

// The three system-wide shortcuts that drive a recording while another app has the
// focus: Super+Shift+2 records or stops (for the whole run), Super+M drops a mark and
// Super+Shift+P pauses or resumes (only while a recording rolls, so that otherwise those
// keys reach the app in front). Publishes whether each key could be registered, so a
// button that shows a key can drop it from its label. Main thread only.
class HotkeyCenter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool recordHotkeyAvailable READ recordHotkeyAvailable NOTIFY recordHotkeyAvailableChanged)
    Q_PROPERTY(bool markHotkeyAvailable READ markHotkeyAvailable NOTIFY markHotkeyAvailableChanged)
    Q_PROPERTY(bool pauseHotkeyAvailable READ pauseHotkeyAvailable NOTIFY pauseHotkeyAvailableChanged)

public:
    // The ids a pressed key is reported with.
    static constexpr quint32 recordId = 1;
    static constexpr quint32 markId = 2;
    static constexpr quint32 pauseId = 3;

    // The app's keys, acting on RecordingController::shared().
    static HotkeyCenter& shared();

    explicit HotkeyCenter(RecordingController& controller, QObject* parent = nullptr);
    ~HotkeyCenter() override;

    // Each is the outcome of its key's latest registration; true before any.
    bool recordHotkeyAvailable() const { return recordHotkeyAvailable_; }
    bool markHotkeyAvailable() const { return markHotkeyAvailable_; }
    bool pauseHotkeyAvailable() const { return pauseHotkeyAvailable_; }

    // Once at launch: registers the record key for the rest of the run.
    void start();
    // True when a recording starts rolling, false when it ends or is retaken. A key that
    // is already registered is left alone, so true twice registers nothing twice.
    void enableMarkHotkey(bool on);

signals:
    void recordHotkeyAvailableChanged();
    void markHotkeyAvailableChanged();
    void pauseHotkeyAvailableChanged();

private:
    void installHandler();
    // Registers one key into `ref` and sets its flag to the outcome; gives the X error.
    std::optional<int> registerKey(platform::input::HotKeyRef& ref, quint32 keysym, quint16 modifiers, quint32 id,
        void (HotkeyCenter::*setAvailable)(bool));
    void fire(quint32 id);
    void setRecordHotkeyAvailable(bool value);
    void setMarkHotkeyAvailable(bool value);
    void setPauseHotkeyAvailable(bool value);

    RecordingController& controller;
    bool recordHotkeyAvailable_ = true;
    bool markHotkeyAvailable_ = true;
    bool pauseHotkeyAvailable_ = true;
    platform::input::HotKeyRef recordRef;
    platform::input::HotKeyRef markRef;
    bool handlerInstalled = false;
    platform::input::HotKeyRef pauseRef;
    std::unique_ptr<platform::input::GlobalHotKeys> keys;
};
