#include "capture/KeystrokeRecorder.h"

#include "platform/input/GlobalInput.h"
#include "platform/tasks/Uptime.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>

KeystrokeRecorder::KeystrokeRecorder(std::function<double()> uptime)
    : uptime(uptime ? std::move(uptime) : [] { return platform::tasks::uptimeSeconds(); })
{
}

KeystrokeRecorder::~KeystrokeRecorder()
{
    if (monitor)
        if (auto input = platform::input::GlobalInput::shared())
            (*input)->removeMonitor(monitor);
}

void KeystrokeRecorder::start()
{
    {
        std::lock_guard guard(lock);
        startUptime = uptime();
    }
    auto input = platform::input::GlobalInput::shared();
    if (!input)
        return; // no listener: the recording goes on without keys
    std::weak_ptr<KeystrokeRecorder> weak = weak_from_this();
    monitor = (*input)->addKeyMonitor([weak](const platform::input::KeyPress& press) {
        if (auto self = weak.lock())
            self->record(press);
    });
}

KeystrokeTrack KeystrokeRecorder::stop()
{
    if (monitor) {
        if (auto input = platform::input::GlobalInput::shared())
            (*input)->removeMonitor(monitor);
        monitor = 0;
    }
    std::lock_guard guard(lock);
    return KeystrokeTrack { events };
}

KeystrokeTrack KeystrokeRecorder::snapshot()
{
    std::lock_guard guard(lock);
    return KeystrokeTrack { events };
}

void KeystrokeRecorder::pause()
{
    std::lock_guard guard(lock);
    if (!pausedSince)
        pausedSince = uptime();
}

void KeystrokeRecorder::resume()
{
    std::lock_guard guard(lock);
    if (pausedSince) {
        pausedAccum += uptime() - *pausedSince;
        pausedSince.reset();
    }
}

void KeystrokeRecorder::record(const platform::input::KeyPress& press)
{
    const auto text = caption(press);
    if (!text)
        return;
    std::lock_guard guard(lock);
    if (pausedSince)
        return;
    const double t = std::max(uptime() - startUptime - pausedAccum, 0.0) * 1000;
    events.push_back({ qint64(t), *text });
}

std::optional<QString> KeystrokeRecorder::specialKey(quint32 keysym)
{
    switch (keysym) {
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter:
        return QStringLiteral("\u23CE");
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab:
        return QStringLiteral("\u21E5");
    case XKB_KEY_BackSpace:
        return QStringLiteral("\u232B");
    case XKB_KEY_Escape:
        return QStringLiteral("\u238B");
    case XKB_KEY_Home:
        return QStringLiteral("\u2196");
    case XKB_KEY_Prior:
        return QStringLiteral("\u21DE");
    case XKB_KEY_Delete:
        return QStringLiteral("\u2326");
    case XKB_KEY_End:
        return QStringLiteral("\u2198");
    case XKB_KEY_Next:
        return QStringLiteral("\u21DF");
    case XKB_KEY_Left:
        return QStringLiteral("\u2190");
    case XKB_KEY_Right:
        return QStringLiteral("\u2192");
    case XKB_KEY_Down:
        return QStringLiteral("\u2193");
    case XKB_KEY_Up:
        return QStringLiteral("\u2191");
    default:
        return std::nullopt;
    }
}

std::optional<QString> KeystrokeRecorder::caption(const platform::input::KeyPress& press)
{
    QString text;
    if (press.control)
        text += QStringLiteral("\u2303");
    if (press.alt)
        text += QStringLiteral("\u2325");
    if (press.shift)
        text += QStringLiteral("\u21E7");
    if (press.super)
        text += QStringLiteral("\u2318");
    if (const auto glyph = specialKey(press.baseKeysym))
        return text + *glyph;
    if (!press.control && !press.alt && !press.super)
        return std::nullopt;
    if (press.shiftLevelText.isEmpty())
        return std::nullopt;
    const QString upper = press.shiftLevelText.toUpper();
    const QChar key = upper.at(0);
    static const QString kPunctuation = QStringLiteral("`-=[]\\;',./");
    if (!key.isLetterOrNumber() && !kPunctuation.contains(key))
        return std::nullopt;
    return text + key;
}
