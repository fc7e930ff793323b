#include "ui/recording/StagedMoment.h"

#include "design/Kivo4Style.h"
#include "design/PrototypeSpring.h"
#include "platform/log/Log.h"
#include "ui/editor/BackdropArt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace Surfaces
{

namespace KivoMotion
{

double Spec::stiffness() const
{
    const double w = 2 * std::numbers::pi / response;
    return w * w;
}

double Spec::damping() const
{
    return 2 * dampingFraction * (2 * std::numbers::pi / response);
}

double Spec::seconds() const
{
    return DampedSpring { response, dampingFraction }.settlingSeconds();
}

} // namespace KivoMotion

namespace StagedMoment
{

const char* rawValue(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return "idle";
    case Phase::lifting:
        return "lifting";
    case Phase::landed:
        return "landed";
    case Phase::holdingForPlan:
        return "holdingForPlan";
    case Phase::playing:
        return "playing";
    case Phase::settling:
        return "settling";
    case Phase::handedOver:
        return "handedOver";
    case Phase::cancelled:
        return "cancelled";
    }
    return "idle";
}

// ---- Geometry

Geometry Geometry::from(const Request& request)
{
    const QSizeF screen = request.screenFrame.size();
    const QRectF whole(QPointF(0, 0), screen);
    const QRectF local = request.sourceRect.translated(-request.screenFrame.topLeft());
    const QRectF clipped = local.intersected(whole);
    Geometry geometry;
    if (clipped.isNull() || !clipped.isValid() || clipped.width() < 2 || clipped.height() < 2) {
        geometry.start = whole;
    } else {
        const double left = std::floor(clipped.left()), top = std::floor(clipped.top());
        geometry.start = QRectF(QPointF(left, top), QPointF(std::ceil(clipped.right()), std::ceil(clipped.bottom())));
    }
    geometry.lifted = whole;
    const QSizeF source = request.sourceRect.size();
    geometry.content = source.width() > 0 && source.height() > 0 ? source : screen;
    return geometry;
}

CardLayout Geometry::card(QSizeF canvas, const KivoLook& look, double paddingScale) const
{
    const double W = canvas.width() < 20 || !std::isfinite(canvas.width()) ? 20 : canvas.width();
    const double H = canvas.height() < 20 || !std::isfinite(canvas.height()) ? 20 : canvas.height();
    const double cw = content.width() > 0 ? content.width() : W;
    const double ch = content.height() > 0 ? content.height() : H;
    const double p = look.padding * paddingScale;
    const double f = std::isfinite(p) && p >= 0 ? p * 0.16 : 0;
    const double inset = std::min(W, H) * f * 2;
    const double k = std::min(std::max(W - inset, 10.0) / cw, std::max(H - inset, 10.0) / ch);
    const double width = cw * k, height = ch * k;
    CardLayout layout;
    layout.frame = QRectF((W - width) / 2, (H - height) / 2, width, height);
    layout.cornerRadius = std::isfinite(look.corners) ? std::max(0.0, look.corners) * 0.034 * width : 0;
    const double S = std::isfinite(look.shadow) && look.shadow >= 0 ? std::min(look.shadow, 1.2) : 0;
    layout.shadowDrop = 0.035 * S * height;
    layout.shadowRadius = 0.05 * S * height;
    layout.shadowOpacity = 0.42 * S;
    return layout;
}

// ---- Pill

namespace
{

const QString kSeparator = QStringLiteral(" \u00B7 ");

// The pill fonts measure the same texts again and again while a step repeats.
double cachedWidth(const QString& text, bool bold)
{
    static QHash<QString, double> cache[2];
    auto& widths = cache[bold ? 1 : 0];
    if (const auto it = widths.constFind(text); it != widths.constEnd())
        return *it;
    const auto& role = bold ? Kivo4Style::Typography::momentPillStrong() : Kivo4Style::Typography::momentPill();
    const double width = QFontMetricsF(role.font()).horizontalAdvance(text);
    if (widths.size() > 256)
        widths.clear();
    widths.insert(text, width);
    return width;
}

} // namespace

double PillLayout::fontWidth(const QString& text, bool bold)
{
    return cachedWidth(text, bold);
}

PillLayout::PillLayout(const QString& text, QSizeF screen, double scale, const Measure& measure)
    : scale(scale)
    , measure_(measure ? measure : Measure(&PillLayout::fontWidth))
{
    const QStringList pieces = text.split(kSeparator, Qt::SkipEmptyParts);
    double x = 0;
    if (pieces.size() >= 2 || text.startsWith(QStringLiteral("Already edited"))
        || text == QStringLiteral("Nothing needed editing")) {
        headline = pieces.isEmpty() ? text : pieces.first();
        bits = pieces.mid(1);
        busy = false;
        x = 51 + std::ceil(measure_(*headline, true));
        xs.push_back(51);
    } else {
        bits = QStringList { text };
        busy = true;
        x = 39;
    }
    for (qsizetype i = 0; i < bits.size(); ++i) {
        x += 12;
        if (headline || i > 0) {
            xs.push_back(x);
            x += 15;
        }
        xs.push_back(x);
        x += std::ceil(measure_(bits[i], false));
    }
    const double width = std::min(screen.width() - 40, x + 22);
    // The pill stands 40 above the bottom edge.
    frame = QRectF(std::round((screen.width() - width) / 2), screen.height() - 40 - kHeight, width, kHeight);
}

std::vector<PillLayout::Item> PillLayout::items() const
{
    std::vector<Item> items;
    size_t k = 0;
    if (headline && !xs.empty()) {
        items.push_back({ Item::Kind::headline, xs[0], std::ceil(measure_(*headline, true)) + 2, *headline });
        k = 1;
    }
    for (qsizetype i = 0; i < bits.size(); ++i) {
        if ((headline || i > 0) && k < xs.size()) {
            items.push_back({ Item::Kind::dot, xs[k], 3, QString() });
            ++k;
        }
        if (k < xs.size()) {
            items.push_back({ Item::Kind::part, xs[k], std::ceil(measure_(bits[i], false)) + 2, bits[i] });
            ++k;
        }
    }
    return items;
}

QStringList PillLayout::parts() const
{
    QStringList parts;
    for (const Item& item : items())
        if (item.kind == Item::Kind::part)
            parts << item.text;
    return parts;
}

// ---- The run loop's clock

namespace
{

class RunLoopClock final : public Clock
{
public:
    RunLoopClock() { started_.start(); }
    ~RunLoopClock() override { qDeleteAll(timers_); }

    double now() const override { return started_.nsecsElapsed() / 1e9; }

    void after(double seconds, std::function<void()> work) override
    {
        QTimer::singleShot(int(std::ceil(std::max(seconds, 0.0) * 1000)), Qt::PreciseTimer,
            QCoreApplication::instance(), std::move(work));
    }

    int every(double seconds, std::function<void()> work) override
    {
        auto* timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(std::max(1, int(std::lround(seconds * 1000))));
        QObject::connect(timer, &QTimer::timeout, std::move(work));
        timer->start();
        timers_.insert(++lastHandle_, timer);
        return lastHandle_;
    }

    void stop(int handle) override
    {
        // Stopping may come from inside the timer's own tick: delete it later.
        if (QTimer* timer = timers_.take(handle)) {
            timer->stop();
            timer->deleteLater();
        }
    }

private:
    QElapsedTimer started_;
    QHash<int, QTimer*> timers_;
    int lastHandle_ = 0;
};

// What a choreographer without a window draws on.
class NoStage final : public Stage
{
public:
    void build(const Geometry&, const Request&) override { }
    void placeFrame(const QRectF&, std::optional<KivoMotion::Spec>) override { }
    void dressCard(const CardLayout&, bool, std::optional<KivoMotion::Spec>) override { }
    void setCardCorners(double, std::optional<KivoMotion::Spec>) override { }
    void setFrameCorners(double, std::optional<KivoMotion::Spec>) override { }
    void setOpacity(Layer, double, std::optional<KivoMotion::Spec>) override { }
    void fade(Layer, double, double) override { }
    void bloom(KivoMotion::Spec) override { }
    void flash() override { }
    void sheen(KivoMotion::Spec) override { }
    void rewindBlur(double) override { }
    void showPill(const PillLayout&, PillEntrance) override { }
    void pillOut(bool) override { }
    void attachPlayer(QObject*) override { }
    bool playerReady() const override { return false; }
    void revealPlayer() override { }
    void setCardPicture(const QImage&) override { }
    double scale() const override { return 2; }
};

NoStage& noStage()
{
    static NoStage stage;
    return stage;
}

using KivoMotion::Spec;

constexpr Spec kLiftSpring { 0.78, 0.8 };
constexpr Spec kBackdropSpring { 0.72, 0.92 };
constexpr Spec kCornerSpring { 0.46, 0.84 };
constexpr Spec kLandSpring { 0.62, 0.66 };
constexpr Spec kSheenSpring { 1.1, 1.0 };
constexpr Spec kFlightSpring { 0.86, 0.86 };
constexpr double kLiftedPadding = 1.12;
// How far past their time the corners still go up on their own (three frames).
constexpr double kCornersLate = 0.05;
constexpr double kFlightCorners = 12;
constexpr double kFadeThenHandOver = 0.3;
constexpr double kTick = 1.0 / 60;
constexpr double kLongestTickStep = 0.1;

QString seconds(double value)
{
    return QString::number(value, 'f', 2);
}

} // namespace

std::shared_ptr<Clock> Clock::runLoop()
{
    return std::make_shared<RunLoopClock>();
}

// ---- Choreographer

Choreographer::Choreographer()
    : stage_(&noStage())
    , clock_(Clock::runLoop())
    , self_(std::make_shared<Choreographer*>(this))
{
}

Choreographer::Choreographer(Stage& stage, Request request, Timeline timeline, std::shared_ptr<Clock> clock)
    : stage_(&stage)
    , request_(std::move(request))
    , geometry_(Geometry::from(request_))
    , timeline_(timeline)
    , clock_(clock ? std::move(clock) : Clock::runLoop())
    , self_(std::make_shared<Choreographer*>(this))
{
}

Choreographer::~Choreographer()
{
    stopTimer();
}

double Choreographer::elapsed() const
{
    return clock_->now() - startedAt_;
}

void Choreographer::schedule(double delay, std::function<void()> work)
{
    const int token = token_;
    clock_->after(std::max(delay, 0.0), [weak = std::weak_ptr(self_), token, work = std::move(work)] {
        const auto self = weak.lock();
        if (self && (*self)->token_ == token)
            work();
    });
}

void Choreographer::scheduleAt(double beat, std::function<void()> work)
{
    schedule(beat - elapsed(), std::move(work));
}

void Choreographer::setPhase(Phase phase)
{
    phase_ = phase;
}

void Choreographer::placeFrame(const QRectF& rect, std::optional<KivoMotion::Spec> spec)
{
    stage_->placeFrame(rect, spec);
}

void Choreographer::dress(const CardLayout& layout, bool corners, std::optional<KivoMotion::Spec> spec)
{
    stage_->dressCard(layout, corners, spec);
}

void Choreographer::start()
{
    if (phase_ != Phase::idle)
        return;
    startedAt_ = clock_->now();
    build();
    if (!request_.reduceMotion)
        stage_->flash();
    lift();
    scheduleAt(timeline_.corners, [this] { roundCorners(); });
    scheduleAt(timeline_.land, [this] { land(); });
    scheduleAt(timeline_.rewind, [this] { reachRewind(); });
}

void Choreographer::build()
{
    stage_->build(geometry_, request_);
    if (!request_.reduceMotion)
        return;
    // Shown already landed, fading in.
    const CardLayout landed = geometry_.card(geometry_.lifted.size(), request_.look, 1.0);
    placeFrame(geometry_.lifted, std::nullopt);
    dress(landed, true, std::nullopt);
    stage_->setOpacity(Layer::backdrop, 1, std::nullopt);
    if (!request_.wallpaper.isNull())
        stage_->setOpacity(Layer::under, 0, std::nullopt);
    stage_->fade(Layer::frame, 0, 1);
}

void Choreographer::lift()
{
    if (phase_ != Phase::idle)
        return;
    setPhase(Phase::lifting);
    if (request_.reduceMotion)
        return;
    const CardLayout lifted = geometry_.card(geometry_.lifted.size(), request_.look, kLiftedPadding);
    placeFrame(geometry_.lifted, kLiftSpring);
    dress(lifted, false, kLiftSpring);
    stage_->setOpacity(Layer::backdrop, 1, kBackdropSpring);
    stage_->bloom(kBackdropSpring);
    if (!request_.wallpaper.isNull())
        stage_->setOpacity(Layer::under, 0, kBackdropSpring);
}

void Choreographer::roundCorners()
{
    if (phase_ != Phase::lifting || request_.reduceMotion)
        return;
    // Held past their time (the first frame still drawing on a busy machine), the corners
    // would go up in a frame of their own just before the landing, and their first layer
    // frame, the slowest of the moment, would hold the landing: the landing rounds them.
    if (elapsed() > timeline_.corners + kCornersLate)
        return;
    stage_->setCardCorners(
        geometry_.card(geometry_.lifted.size(), request_.look, kLiftedPadding).cornerRadius, kCornerSpring);
}

void Choreographer::land()
{
    if (phase_ != Phase::lifting)
        return;
    setPhase(Phase::landed);
    platform::log::write(QStringLiteral("Kivo moment: the card lands at %1 s.").arg(seconds(elapsed())));
    if (request_.reduceMotion)
        return;
    placeFrame(geometry_.lifted, kLandSpring);
    dress(geometry_.card(geometry_.lifted.size(), request_.look, 1.0), true, kLandSpring);
    stage_->sheen(kSheenSpring);
}

void Choreographer::reachRewind()
{
    if (phase_ != Phase::lifting && phase_ != Phase::landed)
        return;
    if (!planReadyAt_) {
        setPhase(Phase::holdingForPlan);
        showPill(step_);
        return;
    }
    const double b = *planReadyAt_;
    rewind();
    scheduleAt(std::max(b, timeline_.rewind) + timeline_.rewindLength, [this] { beginPlayback(); });
    if (summary_)
        scheduleAt(timeline_.pill, [this] {
            if (summary_)
                showPill(*summary_);
        });
    settleDue_ = std::max(0.0, b - timeline_.rewind) + timeline_.settle;
    scheduleAt(settleDue_, [this] { settle(); });
}

void Choreographer::setStep(const QString& step)
{
    step_ = step;
    if (phase_ == Phase::holdingForPlan)
        showPill(step);
}

void Choreographer::planReady(const QString& summary)
{
    if (planReadyAt_ || isOver())
        return;
    summary_ = summary;
    if (phase_ == Phase::idle) {
        planReadyAt_ = 0;
        platform::log::write(QStringLiteral("Kivo moment: the edit is ready at 0.00 s."));
        return;
    }
    const double b = elapsed();
    planReadyAt_ = b;
    platform::log::write(QStringLiteral("Kivo moment: the edit is ready at %1 s.").arg(seconds(b)));
    if (phase_ != Phase::holdingForPlan)
        return;
    // Late: everything after moves later by the lateness.
    showPill(summary);
    rewind();
    scheduleAt(b + timeline_.rewindLength, [this] { beginPlayback(); });
    settleDue_ = timeline_.settle + std::max(0.0, b - timeline_.rewind);
    scheduleAt(settleDue_, [this] { settle(); });
}

void Choreographer::showPill(const QString& text)
{
    const bool inPlace = pillShown_ && pillText_.has_value();
    pillText_ = text;
    const PillLayout layout(text, geometry_.lifted.size(), stage_->scale());
    const PillEntrance entrance
        = inPlace ? PillEntrance::inPlace : (request_.reduceMotion ? PillEntrance::fade : PillEntrance::focus);
    stage_->showPill(layout, entrance);
    pillShown_ = true;
}

void Choreographer::rewind()
{
    attachPlayback();
    if (request_.reduceMotion)
        return;
    stage_->rewindBlur(timeline_.rewindLength);
}

bool Choreographer::attachPlayback()
{
    if (playback_)
        return true;
    if (isOver() || !request_.playback)
        return false;
    std::shared_ptr<Playback> playback = request_.playback();
    if (!playback)
        return false;
    playback_ = std::move(playback);
    stage_->attachPlayer(playback_->player.data());
    platform::log::write(
        QStringLiteral("Kivo moment: the editor's player is lent at %1 s (phase %2); it plays staged from here.")
            .arg(seconds(elapsed()), QLatin1String(rawValue(phase_))));
    // The editor renders its staged look at the pixel size of the whole screen.
    if (playback_->prepare) {
        const QSizeF pixels = geometry_.lifted.size() * stage_->scale();
        playback_->prepare(QSize(int(std::lround(pixels.width())), int(std::lround(pixels.height()))));
    }
    return true;
}

void Choreographer::beginPlayback()
{
    if (phase_ != Phase::lifting && phase_ != Phase::landed && phase_ != Phase::holdingForPlan)
        return;
    setPhase(Phase::playing);
    platform::log::write(QStringLiteral("Kivo moment: the card plays at %1 s.").arg(seconds(elapsed())));
    outputTime_ = 0;
    if (attachPlayback()) {
        if (playback_->play)
            playback_->play();
    } else if (request_.frameAt) {
        if (const QImage first = request_.frameAt(0); !first.isNull())
            stage_->setCardPicture(first);
    }
    stopTimer();
    lastTick_ = clock_->now();
    playTimer_ = clock_->every(kTick, [weak = std::weak_ptr(self_)] {
        if (const auto self = weak.lock())
            (*self)->tick();
    });
}

void Choreographer::tick()
{
    if (phase_ != Phase::playing && phase_ != Phase::settling)
        return;
    const double now = clock_->now();
    const double dt = std::max(0.0, now - lastTick_);
    lastTick_ = now;
    if (!playback_ && phase_ == Phase::playing && attachPlayback() && playback_->play)
        playback_->play();
    if (playback_) {
        revealPlayerWhenReady();
        if (playback_->outputTime)
            outputTime_ = playback_->outputTime();
        return;
    }
    outputTime_ += std::min(dt, kLongestTickStep);
    if (request_.frameAt)
        if (const QImage frame = request_.frameAt(outputTime_); !frame.isNull())
            stage_->setCardPicture(frame);
}

void Choreographer::revealPlayerWhenReady()
{
    if (!playback_ || playerShown_ || !stage_->playerReady())
        return;
    playerShown_ = true;
    stage_->revealPlayer();
    platform::log::write(QStringLiteral("Kivo moment: the staged play is on screen at %1 s.").arg(seconds(elapsed())));
}

void Choreographer::settle()
{
    if (phase_ != Phase::lifting && phase_ != Phase::landed && phase_ != Phase::holdingForPlan
        && phase_ != Phase::playing)
        return;
    setPhase(Phase::settling);
    platform::log::write(QStringLiteral("Kivo moment: the card settles at %1 s.").arg(seconds(elapsed())));
    if (pillText_ && pillShown_)
        pillOut();
    if (playback_ && playback_->finish)
        playback_->finish();
    if (request_.onSettle)
        request_.onSettle();
    if (phase_ != Phase::settling)
        return; // the settling let the moment go
    const std::optional<QRectF> area = request_.previewArea ? request_.previewArea() : std::nullopt;
    if (!area || area->isEmpty()) {
        stage_->fade(Layer::frame, 1, 0);
        // On the moment's clock: a settling that came late hands over no later for it.
        scheduleAt(settleDue_ + kFadeThenHandOver, [this] { handOver(); });
        return;
    }
    const QRectF local = area->translated(-request_.screenFrame.topLeft());
    slot_ = previewSlot(request_.look.shape, local);
    const CardLayout inSlot = geometry_.card(slot_->size(), request_.look, 1.0);
    if (!request_.reduceMotion) {
        placeFrame(*slot_, kFlightSpring);
        dress(inSlot, true, kFlightSpring);
        stage_->setFrameCorners(kFlightCorners, kFlightSpring);
        schedule(timeline_.flight, [this] { handOver(); });
        return;
    }
    placeFrame(*slot_, std::nullopt);
    dress(inSlot, true, std::nullopt);
    stage_->fade(Layer::frame, 1, 0);
    scheduleAt(settleDue_ + kFadeThenHandOver, [this] { handOver(); });
}

void Choreographer::pillOut()
{
    pillShown_ = false;
    stage_->pillOut(request_.reduceMotion);
}

void Choreographer::handOver()
{
    if (isOver())
        return;
    setPhase(Phase::handedOver);
    stopTimer();
    platform::log::write(QStringLiteral("Kivo moment: it hands over at %1 s, %2 s into the kivo.")
                             .arg(seconds(elapsed()), seconds(outputTime_)));
    // The callback may take the moment down; nothing of it is read afterwards.
    const auto onHandOver = request_.onHandOver;
    if (onHandOver)
        onHandOver(outputTime_);
}

void Choreographer::cancel()
{
    ++token_;
    stopTimer();
    if (playback_ && playback_->finish)
        playback_->finish();
    setPhase(Phase::cancelled);
}

void Choreographer::stopTimer()
{
    if (playTimer_) {
        clock_->stop(*playTimer_);
        playTimer_.reset();
    }
}

} // namespace StagedMoment

} // namespace Surfaces
