#include "ui/live/LiveBarModel.h"

#include "live/LiveSession.h"

namespace Surfaces
{

LiveBarModel::LiveBarModel(LiveSession& live, bool reduceMotion, QObject* parent)
    : QObject(parent)
    , live_(live)
    , reduceMotion_(reduceMotion)
    , preview_(live.monitor())
{
    tick_.setSingleShot(true);
    tick_.setTimerType(Qt::PreciseTimer);
    connect(&tick_, &QTimer::timeout, this, &LiveBarModel::updateClock);
    connect(&live_, &LiveSession::changed, this, &LiveBarModel::refresh);
    refresh();
}

LiveBarModel::~LiveBarModel() = default;

void LiveBarModel::refresh()
{
    const LiveBarState next = LiveBarState::make(LiveBarState::Session::of(live_));
    const LiveBarState before = std::exchange(state_, next);
    if (before.headline != next.headline)
        emit headlineChanged();
    if (before.isOnAir != next.isOnAir)
        emit isOnAirChanged();
    if (before.what != next.what)
        emit whatChanged();
    if (before.how != next.how)
        emit howChanged();
    if (before.trouble != next.trouble)
        emit troubleChanged();
    if (before.showsSwitches != next.showsSwitches)
        emit showsSwitchesChanged();
    if (before.stopTitle != next.stopTitle)
        emit stopTitleChanged();
    if (before.toKivoCamera != next.toKivoCamera)
        emit toKivoCameraChanged();
    if (const bool preparing = live_.phase().kind() == LivePhase::Kind::preparing; preparing != preparing_) {
        preparing_ = preparing;
        emit preparingChanged();
    }
    if (live_.bubbleOn() != bubbleOn_) {
        bubbleOn_ = live_.bubbleOn();
        emit bubbleOnChanged();
    }
    if (live_.zoomOnClicks() != zoomOnClicks_) {
        zoomOnClicks_ = live_.zoomOnClicks();
        emit zoomOnClicksChanged();
    }
    if (before != next)
        emit stateChanged();
    updateClock();
}

void LiveBarModel::setOnAirSince(const std::optional<QDateTime>& since)
{
    onAirSince_ = since;
    updateClock();
}

void LiveBarModel::updateClock()
{
    const QDateTime at = now();
    const std::optional<QString> next = state_.isOnAir ? LiveBarState::clock(onAirSince_, at) : std::nullopt;
    if (next != clock_) {
        clock_ = next;
        emit clockChanged();
    }
    if (!next) {
        tick_.stop();
        return;
    }
    // The next whole second of the spell, so the clock turns when a second is full.
    const qint64 into = onAirSince_->msecsTo(at);
    tick_.start(into < 0 ? int(std::min<qint64>(-into, 1000)) + 1 : int(1000 - into % 1000) + 1);
}

void LiveBarModel::setBubble(bool on)
{
    live_.setBubble(on);
}

void LiveBarModel::setZoomOnClicks(bool on)
{
    live_.setZoomOnClicks(on);
}

void LiveBarModel::stop()
{
    live_.stopLive();
}

} // namespace Surfaces
