#include "recording/HotkeyCenter.h"

#include "platform/log/Log.h"
#include "recording/RecordingController.h"

#include <xkbcommon/xkbcommon-keysyms.h>

using platform::input::GlobalHotKeys;
using platform::input::HotKeyRef;
using platform::input::hotKeyShift;
using platform::input::hotKeySuper;

HotkeyCenter& HotkeyCenter::shared()
{
    static HotkeyCenter* center = new HotkeyCenter(RecordingController::shared());
    return *center;
}

HotkeyCenter::HotkeyCenter(RecordingController& controller, QObject* parent)
    : QObject(parent)
    , controller(controller)
{
}

HotkeyCenter::~HotkeyCenter() = default;

void HotkeyCenter::installHandler()
{
    if (handlerInstalled)
        return;
    handlerInstalled = true;
    keys = std::make_unique<GlobalHotKeys>();
    // The layer calls this on the main thread once the press has been read, never
    // from inside its own reading.
    keys->installHandler([this](quint32 id) { fire(id); });
    // The stop's moment is the press's, not when a busy main thread gets to it.
    keys->installWatcher([this](quint32 id, double pressedAt) {
        if (id == recordId)
            controller.stopPressedAt(pressedAt);
    });
}

std::optional<int> HotkeyCenter::registerKey(
    HotKeyRef& ref, quint32 keysym, quint16 modifiers, quint32 id, void (HotkeyCenter::*setAvailable)(bool))
{
    const auto registered = keys->registerHotKey(keysym, modifiers, id);
    ref = registered.value_or(HotKeyRef {});
    (this->*setAvailable)(bool(ref));
    if (!registered)
        return registered.error();
    return std::nullopt;
}

void HotkeyCenter::start()
{
    installHandler();
    // A record key held elsewhere only shows in its flag.
    (void)registerKey(
        recordRef, XKB_KEY_2, hotKeySuper | hotKeyShift, recordId, &HotkeyCenter::setRecordHotkeyAvailable);
}

void HotkeyCenter::enableMarkHotkey(bool on)
{
    if (!on) {
        for (HotKeyRef* ref : { &markRef, &pauseRef })
            if (*ref) {
                keys->unregisterHotKey(*ref);
                *ref = {};
            }
        return;
    }
    installHandler();
    if (!markRef) {
        if (const auto error
            = registerKey(markRef, XKB_KEY_m, hotKeySuper, markId, &HotkeyCenter::setMarkHotkeyAvailable))
            platform::log::write(QStringLiteral("Kivo: Super+M could not be registered (X error %1); the Mark "
                                                "button drops the key from its label.")
                                     .arg(*error));
    }
    if (!pauseRef) {
        if (const auto error = registerKey(
                pauseRef, XKB_KEY_p, hotKeySuper | hotKeyShift, pauseId, &HotkeyCenter::setPauseHotkeyAvailable))
            platform::log::write(QStringLiteral("Kivo: Super+Shift+P could not be registered (X error %1); the "
                                                "Pause button drops the key from its label.")
                                     .arg(*error));
    }
}

void HotkeyCenter::fire(quint32 id)
{
    using Kind = RecordingController::Phase::Kind;
    switch (id) {
    case recordId:
        switch (controller.phase().kind()) {
        case Kind::idle:
        case Kind::failed:
            controller.record();
            break;
        case Kind::starting:
            controller.cancelStart();
            break;
        case Kind::rolling:
            controller.finishRolling(std::nullopt);
            break;
        case Kind::staging:
            break;
        }
        break;
    case markId:
        controller.mark();
        break;
    case pauseId:
        controller.togglePause();
        break;
    default:
        break;
    }
}

void HotkeyCenter::setRecordHotkeyAvailable(bool value)
{
    if (recordHotkeyAvailable_ == value)
        return;
    recordHotkeyAvailable_ = value;
    emit recordHotkeyAvailableChanged();
}

void HotkeyCenter::setMarkHotkeyAvailable(bool value)
{
    if (markHotkeyAvailable_ == value)
        return;
    markHotkeyAvailable_ = value;
    emit markHotkeyAvailableChanged();
}

void HotkeyCenter::setPauseHotkeyAvailable(bool value)
{
    if (pauseHotkeyAvailable_ == value)
        return;
    pauseHotkeyAvailable_ = value;
    emit pauseHotkeyAvailableChanged();
}
