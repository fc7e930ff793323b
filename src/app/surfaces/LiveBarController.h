#pragma once

#include "ui/live/LiveBarModel.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class LiveSession;
class QVariantAnimation;

namespace Surfaces
{

// Keeps the floating live bar on screen while a live session exists: shown while
// preparing, on air or in trouble, hidden when off, with the on-air clock's start kept
// through one on-air spell. The bar never takes the focus and stays where the person
// drags it. Main thread only.
class LiveBarController : public SurfaceWindowController
{
    Q_OBJECT

public:
    static constexpr QSize kSize { 795, 119 };

    // The controller of the running Kivo, over its live session.
    static LiveBarController& shared();
    explicit LiveBarController(LiveSession& live, QObject* parent = nullptr);
    ~LiveBarController() override;

    // Follows the session's phase from now on, the current one included.
    void startFollowingState();
    // Builds or refreshes the bar and puts it on screen.
    void show();
    // Shows the bar and briefly enlarges it to draw the eye; nothing while not live.
    void focus();

    // When the current on-air spell began; none when not on air.
    const std::optional<QDateTime>& onAirSince() const { return onAirSince_; }
    // The bar's model; null until the first show.
    LiveBarModel* model() const { return model_.get(); }

    // Where the bar first shows on a screen whose free area is `visible` (y down):
    // centred, 8 points below the free area's top.
    static QPoint placedOrigin(const QRect& visible, const QSize& size);
    // The frame `focus()` grows to: 1.5 % of the width wider on either side, 1.5 % of
    // the height taller above and below.
    static QRect enlarged(const QRect& frame);

    // Whether the desktop asks for less motion; the desktop's setting unless replaced.
    std::function<bool()> reduceMotion;
    // The clock's time; the wall clock unless replaced.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };

private:
    void follow(const LivePhase& phase);
    std::unique_ptr<QQuickWindow> makeBar();

    LiveSession& live_;
    QMetaObject::Connection phaseWatch_;
    std::optional<LivePhase> followed_;
    std::unique_ptr<LiveBarModel> model_;
    std::optional<QDateTime> onAirSince_;
    bool placed_ = false;
    QVariantAnimation* pulse_ = nullptr;
};

} // namespace Surfaces
