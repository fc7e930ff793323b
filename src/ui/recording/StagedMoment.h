#pragma once

#include "edit/KivoLook.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Surfaces
{

namespace KivoMotion
{

// A spring for the moment's animations, by its period and damping fraction.
struct Spec {
    double response = 0.5; // seconds
    double dampingFraction = 1;

    bool operator==(const Spec&) const = default;
    // The spring of unit mass it stands for.
    double stiffness() const;
    double damping() const;
    // How long the animation lasts: the spring's own settling time.
    double seconds() const;
};

} // namespace KivoMotion

// The dressed card inside a canvas. The shadow falls `shadowDrop` downwards.
struct CardLayout {
    QRectF frame;
    double cornerRadius = 0;
    double shadowDrop = 0;
    double shadowRadius = 0;
    double shadowOpacity = 0;

    bool operator==(const CardLayout&) const = default;
};

} // namespace Surfaces

namespace Surfaces::StagedMoment
{

// What was recorded, as the reveal names it.
enum class Source { screen, window, area, phone };

// Where the moment is; the names go into log lines as they stand.
enum class Phase { idle, lifting, landed, holdingForPlan, playing, settling, handedOver, cancelled };
const char* rawValue(Phase phase);

// The editor's player on loan to the reveal. The after-stop flow only passes it on.
struct Playback {
    QPointer<QObject> player; // the editor's preview player
    std::function<void(QSize pixels)> prepare; // the staged look at a canvas of that size
    std::function<void()> play;
    std::function<void()> finish; // ends the staged look
    std::function<double()> outputTime;
};

// One reveal after a recording stops. Rectangles are in Qt's global screen
// coordinates (origin at the top left of the virtual desktop, y downward).
// The moment's still pictures painted before it starts, for the screen of `screen` size.
struct PaintedAhead {
    QSizeF screen;
    QImage backdrop;
    QImage under; // null without a wallpaper
    QImage softCard; // the last frame softened for the rewind; null: softened when built
};

struct Request {
    QImage lastFrame; // null when the movie gave none: the card starts empty
    Source source = Source::screen;
    QRectF sourceRect; // where the recorded picture was on screen
    QRectF screenFrame; // the screen the reveal plays on
    KivoLook look;
    QImage wallpaper; // null when there is none
    PaintedAhead painted; // empty: painted when the moment is built
    bool reduceMotion = false;
    std::function<QImage(double seconds)> frameAt; // empty: frames come from the lent player
    std::function<std::shared_ptr<Playback>()> playback;
    std::function<std::optional<QRectF>()> previewArea;
    std::function<void()> onSettle;
    std::function<void(double outputTime)> onHandOver;
    // Given, the moment's window goes once `gone` is called after the hand-over (when
    // what takes over has drawn), not at once.
    std::function<void(std::function<void()> gone)> leaveAfterHandOver;
};

// The beats, in seconds after the start; `rewindLength` and `flight` are durations.
struct Timeline {
    double lift = 0;
    double corners = 0.12;
    double land = 0.33;
    double rewind = 0.5;
    double rewindLength = 0.55;
    double pill = 1.3;
    double settle = 5.25;
    double flight = 1.25;

    bool operator==(const Timeline&) const = default;
    static Timeline standard() { return {}; }
};

// Where the card is, in the panel's own coordinates (origin at the top left of the
// screen it covers, y downward).
struct Geometry {
    QRectF start; // where the recorded picture was
    QRectF lifted; // the whole screen
    QSizeF content; // the recorded picture's size

    bool operator==(const Geometry&) const = default;

    static Geometry from(const Request& request);
    // The card dressed in `look` inside a canvas of `canvas` size, its padding scaled by
    // `paddingScale`.
    CardLayout card(QSizeF canvas, const KivoLook& look, double paddingScale) const;
};

// One pill near the bottom of the screen, measured.
struct PillLayout {
    // The width of a text on one line, in the regular or the bold pill font.
    using Measure = std::function<double(const QString& text, bool bold)>;

    // One drawn element after the disc.
    struct Item {
        enum class Kind { headline, dot, part };
        Kind kind = Kind::part;
        double x = 0;
        double width = 0; // for texts: the measured width and 2 to spare
        QString text;
        bool operator==(const Item&) const = default;
    };

    std::optional<QString> headline;
    QStringList bits;
    bool busy = false;
    QRectF frame; // panel coordinates
    double scale = 1;
    std::vector<double> xs; // headline, then for each bit an optional dot and the bit

    // Measures the pill of `text` on a screen of `screen` size; `measure` defaults to
    // the kit's pill fonts.
    PillLayout(const QString& text, QSizeF screen, double scale, const Measure& measure = {});
    // The elements in drawing order after the disc (headline, then dot and part per bit).
    std::vector<Item> items() const;
    // The texts drawn in the regular font, in order; the headline and the dots are not parts.
    QStringList parts() const;

    static double fontWidth(const QString& text, bool bold);
    static constexpr double kHeight = 50;

private:
    Measure measure_;
};

// The time the moment runs on and its timers: the app's run loop, or a test's hand.
class Clock
{
public:
    virtual ~Clock() = default;
    // Seconds on a steady clock.
    virtual double now() const = 0;
    // Runs `work` once after `seconds`.
    virtual void after(double seconds, std::function<void()> work) = 0;
    // Runs `work` every `seconds` until stopped; gives a handle for stop().
    virtual int every(double seconds, std::function<void()> work) = 0;
    virtual void stop(int handle) = 0;

    // The main run loop's timers; keeps firing while menus track or windows move.
    static std::shared_ptr<Clock> runLoop();
};

// The parts of the drawing the moment moves as a whole.
enum class Layer { under, frame, backdrop, card, pill };

// How a pill comes on screen.
enum class PillEntrance { inPlace, fade, focus };

// What draws the moment: the staged-moment window's view, or a test's record of it.
// Rectangles are in panel coordinates. A step without a spec takes its value at once.
class Stage
{
public:
    virtual ~Stage() = default;
    // The starting picture: the blurred desktop picture under everything (with a
    // wallpaper), the frame at `geometry.start`, the card holding the last frame, the
    // backdrop and the pill hidden.
    virtual void build(const Geometry& geometry, const Request& request) = 0;
    virtual void placeFrame(const QRectF& rect, std::optional<KivoMotion::Spec> spec) = 0;
    // The card and its shadow as `layout`; its corners too when `corners`.
    virtual void dressCard(const CardLayout& layout, bool corners, std::optional<KivoMotion::Spec> spec) = 0;
    virtual void setCardCorners(double radius, std::optional<KivoMotion::Spec> spec) = 0;
    virtual void setFrameCorners(double radius, std::optional<KivoMotion::Spec> spec) = 0;
    virtual void setOpacity(Layer layer, double opacity, std::optional<KivoMotion::Spec> spec) = 0;
    // A quarter-second ease in and out between two opacities.
    virtual void fade(Layer layer, double from, double to) = 0;
    // The backdrop blooms from 116 % with the lift's spring.
    virtual void bloom(KivoMotion::Spec spec) = 0;
    virtual void flash() = 0;
    virtual void sheen(KivoMotion::Spec spec) = 0;
    // The card blurs softly and sharpens again over `seconds`.
    virtual void rewindBlur(double seconds) = 0;
    virtual void showPill(const PillLayout& pill, PillEntrance entrance) = 0;
    virtual void pillOut(bool reduceMotion) = 0;
    // The lent player, drawn above the card but hidden until revealPlayer().
    virtual void attachPlayer(QObject* player) = 0;
    // The lent player has drawn a picture since it was attached.
    virtual bool playerReady() const = 0;
    // The player stands in for the card, the shadow and the backdrop.
    virtual void revealPlayer() = 0;
    virtual void setCardPicture(const QImage& picture) = 0;
    // The pixel size of one panel point.
    virtual double scale() const = 0;
};

// Plays one reveal on a stage: lifts the last frame into a card on the look's backdrop,
// holds for the automatic edit with the working step in the pill, rewinds and plays
// the editor's lent player, then settles into the editor's preview and hands over.
// Main thread only.
class Choreographer
{
public:
    // A choreographer with nothing to draw on: it keeps what it is told.
    Choreographer();
    Choreographer(Stage& stage, Request request, Timeline timeline = Timeline::standard(),
        std::shared_ptr<Clock> clock = Clock::runLoop());
    virtual ~Choreographer();
    Choreographer(const Choreographer&) = delete;
    Choreographer& operator=(const Choreographer&) = delete;

    // Plays the moment; only from idle.
    void start();
    // The working step shown in the pill while the reveal holds for the plan.
    virtual void setStep(const QString& step);
    // The automatic edit is ready; acts once per reveal, and not once it handed over or
    // was cancelled.
    virtual void planReady(const QString& summary);
    // Stops the moment at any phase; nothing scheduled before runs.
    void cancel();

    Phase phase() const { return phase_; }
    const QString& step() const { return step_; }
    const std::optional<QString>& summary() const { return summary_; }
    const std::optional<QString>& pillText() const { return pillText_; }
    // Seconds after the start when the plan came; 0 when it came before the start.
    const std::optional<double>& planReadyAt() const { return planReadyAt_; }
    double outputTime() const { return outputTime_; }
    const std::optional<QRectF>& slot() const { return slot_; }
    const Geometry& geometry() const { return geometry_; }
    const Timeline& timeline() const { return timeline_; }
    bool isLent() const { return playback_ != nullptr; }
    bool isOver() const { return phase_ == Phase::handedOver || phase_ == Phase::cancelled; }

private:
    void schedule(double delay, std::function<void()> work);
    void scheduleAt(double beat, std::function<void()> work);
    double elapsed() const;
    void setPhase(Phase phase);
    void placeFrame(const QRectF& rect, std::optional<KivoMotion::Spec> spec);
    void dress(const CardLayout& layout, bool corners, std::optional<KivoMotion::Spec> spec);
    void build();
    void lift();
    void roundCorners();
    void land();
    void reachRewind();
    void showPill(const QString& text);
    void rewind();
    bool attachPlayback();
    void beginPlayback();
    void tick();
    void revealPlayerWhenReady();
    void settle();
    void pillOut();
    void handOver();
    void stopTimer();

    Stage* stage_ = nullptr;
    Request request_;
    Geometry geometry_;
    Timeline timeline_;
    std::shared_ptr<Clock> clock_;
    Phase phase_ = Phase::idle;
    std::optional<QString> pillText_;
    double outputTime_ = 0;
    std::optional<QRectF> slot_;
    std::shared_ptr<Playback> playback_;
    bool playerShown_ = false;
    bool pillShown_ = false;
    std::optional<QString> summary_;
    QString step_ = QStringLiteral("Working out the edit");
    std::optional<double> planReadyAt_;
    double settleDue_ = 0; // on the moment's clock
    double startedAt_ = 0;
    int token_ = 0;
    std::optional<int> playTimer_;
    double lastTick_ = 0;
    // Scheduled work holds this weakly and finds nothing to do once the moment is gone.
    std::shared_ptr<Choreographer*> self_;
};

} // namespace Surfaces::StagedMoment
