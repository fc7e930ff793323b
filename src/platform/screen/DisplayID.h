#pragma once

#include <QString>

class QScreen;

namespace platform::screen
{

// A display id names one monitor of the X screen by a 32-bit number that stays
// the same across runs and reconnections: the FNV-1a hash of the monitor's
// RandR name ("DP-1", "HDMI-A-0"), which is also its QScreen::name(). Ids are
// compared, never decoded.
quint32 displayID(const QString& monitorName);
quint32 displayID(const QScreen& screen);

} // namespace platform::screen
