#include "ui/live/LiveBarState.h"

#include "share/ShareOptions.h"

#include <QStringList>

namespace Surfaces
{

LiveBarState::Session LiveBarState::Session::of(const LiveSession& live)
{
    return { live.phase(), live.step(), live.qualityNote(), live.bubbleOn(), live.zoomOnClicks(),
        live.sendingToKivoCamera(), live.kivoCameraProblem() };
}

QString LiveBarState::whatIsSent(bool bubble, bool zoomOnClicks)
{
    QStringList parts { QStringLiteral("backdrop"), QStringLiteral("cursor") };
    if (zoomOnClicks)
        parts << QStringLiteral("zooms on clicks");
    if (bubble)
        parts << QStringLiteral("your face");
    return QStringLiteral("Your screen, staged with your look: ") + parts.join(QStringLiteral(", ")) + QLatin1Char('.');
}

LiveBarState LiveBarState::make(const Session& session)
{
    LiveBarState state;
    const QString what = whatIsSent(session.bubbleOn, session.zoomOnClicks);
    switch (session.phase.kind()) {
    case LivePhase::Kind::off:
        state.headline = QStringLiteral("Not live");
        state.stopTitle = QStringLiteral("Close");
        break;
    case LivePhase::Kind::preparing:
        state.headline = session.step.value_or(QStringLiteral("Getting ready to go live"));
        state.what = what;
        // A quality note waits until the stream is on air; a failing Kivo Camera does not,
        // since picking it in a call would show nothing.
        state.how = session.kivoCameraProblem.value_or(pickTheCamera);
        state.showsSwitches = true;
        state.stopTitle = QStringLiteral("Stop");
        break;
    case LivePhase::Kind::onAir:
        state.headline = QStringLiteral("Live");
        state.isOnAir = true;
        state.what = what;
        state.how = session.kivoCameraProblem ? session.kivoCameraProblem : session.qualityNote;
        if (!state.how)
            state.how = pickTheCamera;
        state.showsSwitches = true;
        state.stopTitle = QStringLiteral("Stop");
        state.toKivoCamera = session.sendingToKivoCamera;
        break;
    case LivePhase::Kind::trouble:
        state.headline = QStringLiteral("Not live");
        state.trouble = session.phase.sentence();
        state.stopTitle = QStringLiteral("Close");
        break;
    }
    return state;
}

std::optional<QString> LiveBarState::clock(const std::optional<QDateTime>& onAirSince, const QDateTime& now)
{
    if (!onAirSince)
        return std::nullopt;
    const double seconds = double(onAirSince->msecsTo(now)) / 1000.0;
    return ShareOptions::clock(seconds > 0 ? seconds : 0);
}

QString LiveBarState::howMarkup(const QString& how)
{
    static const QString phrase = QStringLiteral("Kivo Camera");
    const qsizetype at = how.indexOf(phrase);
    if (at < 0)
        return how.toHtmlEscaped();
    return how.left(at).toHtmlEscaped() + QStringLiteral("<b>") + phrase + QStringLiteral("</b>")
        + how.mid(at + phrase.size()).toHtmlEscaped();
}

} // namespace Surfaces
