#pragma once

#include "ui/live/LiveBarState.h"
#include "ui/live/LivePreview.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

class LiveSession;

namespace Surfaces
{

// What the live bar shows and does, over one live session: the bar's state as
// properties, the on-air clock ticking once a second from the moment the window gives,
// the two switches and the stop button. An absent text reads as "". Main thread only.
class LiveBarModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString headline READ headline NOTIFY headlineChanged)
    Q_PROPERTY(bool isOnAir READ isOnAir NOTIFY isOnAirChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(QString what READ what NOTIFY whatChanged)
    Q_PROPERTY(QString how READ how NOTIFY howChanged)
    Q_PROPERTY(QString howMarkup READ howMarkup NOTIFY howChanged)
    Q_PROPERTY(QString trouble READ trouble NOTIFY troubleChanged)
    Q_PROPERTY(bool showsSwitches READ showsSwitches NOTIFY showsSwitchesChanged)
    Q_PROPERTY(QString stopTitle READ stopTitle NOTIFY stopTitleChanged)
    Q_PROPERTY(bool toKivoCamera READ toKivoCamera NOTIFY toKivoCameraChanged)
    Q_PROPERTY(QString clock READ clock NOTIFY clockChanged)
    Q_PROPERTY(bool bubbleOn READ bubbleOn NOTIFY bubbleOnChanged)
    Q_PROPERTY(bool zoomOnClicks READ zoomOnClicks NOTIFY zoomOnClicksChanged)
    Q_PROPERTY(QString stopHelp READ stopHelp CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)
    Q_PROPERTY(Surfaces::LivePreview* preview READ preview CONSTANT)

public:
    LiveBarModel(LiveSession& live, bool reduceMotion, QObject* parent = nullptr);
    ~LiveBarModel() override;

    const LiveBarState& state() const { return state_; }
    QString headline() const { return state_.headline; }
    bool isOnAir() const { return state_.isOnAir; }
    bool preparing() const { return preparing_; }
    QString what() const { return state_.what.value_or(QString()); }
    QString how() const { return state_.how.value_or(QString()); }
    QString howMarkup() const { return LiveBarState::howMarkup(how()); }
    QString trouble() const { return state_.trouble.value_or(QString()); }
    bool showsSwitches() const { return state_.showsSwitches; }
    QString stopTitle() const { return state_.stopTitle; }
    bool toKivoCamera() const { return state_.toKivoCamera; }
    QString clock() const { return clock_.value_or(QString()); }
    bool bubbleOn() const { return bubbleOn_; }
    bool zoomOnClicks() const { return zoomOnClicks_; }
    QString stopHelp() const { return LiveBarState::stopHelp; }
    bool reduceMotion() const { return reduceMotion_; }
    LivePreview* preview() { return &preview_; }

    // When the current on-air spell began; the clock runs only with one.
    void setOnAirSince(const std::optional<QDateTime>& since);
    // The clock's time; tests put a fixed one in its place.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

    Q_INVOKABLE void setBubble(bool on);
    Q_INVOKABLE void setZoomOnClicks(bool on);
    // The stop button, "Stop" and "Close" alike; whether the bar then hides is the window's call.
    Q_INVOKABLE void stop();

signals:
    void headlineChanged();
    void isOnAirChanged();
    void preparingChanged();
    void whatChanged();
    void howChanged();
    void troubleChanged();
    void showsSwitchesChanged();
    void stopTitleChanged();
    void toKivoCameraChanged();
    void clockChanged();
    void bubbleOnChanged();
    void zoomOnClicksChanged();
    // After the fields' own signals, whenever the state as a whole changed: the bar
    // springs to its new look on it.
    void stateChanged();

private:
    void refresh();
    void updateClock();

    LiveSession& live_;
    const bool reduceMotion_;
    LiveBarState state_;
    bool preparing_ = false;
    bool bubbleOn_ = false;
    bool zoomOnClicks_ = false;
    std::optional<QDateTime> onAirSince_;
    std::optional<QString> clock_;
    QTimer tick_;
    LivePreview preview_;
};

} // namespace Surfaces
