#pragma once

#include "live/LiveSession.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace Surfaces
{

// Every text and flag the live bar shows, derived afresh from the live session's
// published values; the bar animates whenever it changes.
struct LiveBarState {
    // What the bar reads of the session, in the order it reads them.
    struct Session {
        LivePhase phase;
        std::optional<QString> step;
        std::optional<QString> qualityNote;
        bool bubbleOn = true;
        bool zoomOnClicks = true;
        // Whether Kivo Camera takes the frames now, and its sentence while it fails or limps.
        bool sendingToKivoCamera = false;
        std::optional<QString> kivoCameraProblem;

        static Session of(const LiveSession& live);
    };

    QString headline;
    bool isOnAir = false;
    std::optional<QString> what;
    std::optional<QString> how;
    std::optional<QString> trouble;
    bool showsSwitches = false;
    QString stopTitle;
    // The headline may say "to Kivo Camera": on air, and only while Kivo Camera takes the frames.
    bool toKivoCamera = false;

    bool operator==(const LiveBarState&) const = default;

    static inline const QString stopHelp
        = QStringLiteral("Stop live: Kivo Camera shows nothing until you go live again.");
    // The line on picking the camera in a video app.
    static inline const QString pickTheCamera
        = QStringLiteral("In Meet, Teams or Jitsi, pick Kivo Camera as the camera.");

    static LiveBarState make(const Session& session);
    // The sentence of what is sent.
    static QString whatIsSent(bool bubble, bool zoomOnClicks);
    // The on-air clock at `now` for a spell that began at `onAirSince`; none without a
    // start. A start in the future counts as no time at all.
    static std::optional<QString> clock(const std::optional<QDateTime>& onAirSince, const QDateTime& now);
    // `how` as styled text: every character escaped, the first "Kivo Camera" in bold.
    static QString howMarkup(const QString& how);
};

} // namespace Surfaces
