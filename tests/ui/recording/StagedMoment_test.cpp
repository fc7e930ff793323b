// The staged moment after a stop: where its card starts and lands, how its pill is laid
// out, and the beats it plays on a clock the test moves by hand.

#include "platform/log/Log.h"
#include "ui/editor/BackdropArt.h"
#include "ui/recording/StagedMoment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace Surfaces;
using namespace Surfaces::StagedMoment;

namespace
{

// ---- A clock moved by hand

class HandClock final : public Clock
{
public:
    double now() const override { return now_; }
    void after(double seconds, std::function<void()> work) override
    {
        queue_.emplace(std::pair(now_ + std::max(seconds, 0.0), ++order_), Task { std::move(work), 0, 0 });
    }
    int every(double seconds, std::function<void()> work) override
    {
        ++lastHandle_;
        live_.insert(lastHandle_);
        queue_.emplace(std::pair(now_ + seconds, ++order_), Task { std::move(work), seconds, lastHandle_ });
        return lastHandle_;
    }
    void stop(int handle) override { live_.erase(handle); }

    // Runs everything due up to `t`, each at its own time.
    void runTo(double t)
    {
        while (!queue_.empty() && queue_.begin()->first.first <= t + 1e-9) {
            auto node = queue_.extract(queue_.begin());
            now_ = std::max(now_, node.key().first);
            Task task = std::move(node.mapped());
            if (task.handle && !live_.count(task.handle))
                continue;
            task.work();
            if (task.handle && live_.count(task.handle))
                queue_.emplace(std::pair(now_ + task.interval, ++order_), std::move(task));
        }
        now_ = std::max(now_, t);
    }
    // Moves the time on without running anything: a stalled run loop.
    void jump(double t) { now_ = std::max(now_, t); }

private:
    struct Task {
        std::function<void()> work;
        double interval;
        int handle;
    };
    double now_ = 100; // the steady clock is far from zero
    std::multimap<std::pair<double, long>, Task> queue_;
    std::set<int> live_;
    long order_ = 0;
    int lastHandle_ = 0;
};

// ---- A stage that notes what it is asked to draw, and when

QString specText(std::optional<KivoMotion::Spec> spec)
{
    return spec ? QStringLiteral(" spring(%1,%2)").arg(spec->response).arg(spec->dampingFraction) : QString();
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

class NotedStage final : public Stage
{
public:
    explicit NotedStage(const HandClock& clock, double started)
        : clock_(clock)
        , started_(started)
    {
    }

    void build(const Geometry& geometry, const Request&) override { note("build " + rectText(geometry.start)); }
    void placeFrame(const QRectF& rect, std::optional<KivoMotion::Spec> spec) override
    {
        frame = rect;
        note("frame " + rectText(rect) + specText(spec));
    }
    void dressCard(const CardLayout& layout, bool corners, std::optional<KivoMotion::Spec> spec) override
    {
        card = layout;
        note(QStringLiteral("card %1%2").arg(corners ? "with corners" : "square").arg(specText(spec)));
    }
    void setCardCorners(double radius, std::optional<KivoMotion::Spec> spec) override
    {
        note(QStringLiteral("card corners %1").arg(radius, 0, 'f', 1) + specText(spec));
    }
    void setFrameCorners(double radius, std::optional<KivoMotion::Spec> spec) override
    {
        note(QStringLiteral("frame corners %1").arg(radius) + specText(spec));
    }
    void setOpacity(Layer layer, double opacity, std::optional<KivoMotion::Spec> spec) override
    {
        note(QStringLiteral("%1 opacity %2").arg(name(layer)).arg(opacity) + specText(spec));
    }
    void fade(Layer layer, double from, double to) override
    {
        note(QStringLiteral("fade %1 %2 to %3").arg(name(layer)).arg(from).arg(to));
    }
    void bloom(KivoMotion::Spec) override { note("bloom"); }
    void flash() override { note("flash"); }
    void sheen(KivoMotion::Spec) override { note("sheen"); }
    void rewindBlur(double seconds) override { note(QStringLiteral("rewind blur %1").arg(seconds)); }
    void showPill(const PillLayout& pill, PillEntrance entrance) override
    {
        const char* how = entrance == PillEntrance::inPlace ? "in place" : (entrance == PillEntrance::fade ? "fade" : "focus");
        note(QStringLiteral("pill %1 %2: %3").arg(pill.busy ? "busy" : "done", how,
            pill.headline ? *pill.headline : pill.bits.join(QString())));
    }
    void pillOut(bool reduceMotion) override { note(reduceMotion ? "pill fades out" : "pill out"); }
    void attachPlayer(QObject*) override { note("player attached"); }
    bool playerReady() const override { return ready; }
    void revealPlayer() override { note("player shown"); }
    void setCardPicture(const QImage& picture) override { pictures << picture.text(QStringLiteral("t")); }
    double scale() const override { return 2; }

    // Every note at its time: "t what".
    QStringList notes;
    QStringList pictures;
    QRectF frame;
    CardLayout card;
    bool ready = false;

    // The time of the first note that begins with `what`; -1 without one.
    double when(const QString& what) const
    {
        for (const QString& n : notes) {
            const qsizetype space = n.indexOf(' ');
            if (n.mid(space + 1).startsWith(what))
                return n.left(space).toDouble();
        }
        return -1;
    }
    bool has(const QString& what) const { return when(what) >= 0; }

private:
    static const char* name(Layer layer)
    {
        switch (layer) {
        case Layer::under:
            return "under";
        case Layer::frame:
            return "frame";
        case Layer::backdrop:
            return "backdrop";
        case Layer::card:
            return "card";
        case Layer::pill:
            return "pill";
        }
        return "";
    }
    void note(const QString& what) { notes << QString::number(clock_.now() - started_, 'f', 2) + ' ' + what; }

    const HandClock& clock_;
    double started_;
};

// The editor's player on loan: its output time runs with the clock from play().
struct LentPlayer {
    std::shared_ptr<HandClock> clock;
    std::optional<double> playedAt;
    int prepared = 0;
    QSize preparedAt;
    int finished = 0;

    std::shared_ptr<Playback> lend()
    {
        auto playback = std::make_shared<Playback>();
        playback->prepare = [this](QSize pixels) {
            ++prepared;
            preparedAt = pixels;
        };
        playback->play = [this] { playedAt = clock->now(); };
        playback->finish = [this] { ++finished; };
        playback->outputTime = [this] { return playedAt ? clock->now() - *playedAt : 0.0; };
        return playback;
    }
};

struct Moment {
    std::shared_ptr<HandClock> clock = std::make_shared<HandClock>();
    NotedStage stage { *clock, clock->now() };
    LentPlayer player { clock };
    Request request;
    std::vector<double> handedOver;
    int settled = 0;
    std::optional<QRectF> area = QRectF(1920 + 200, 150, 960, 540);
    bool lends = true;
    std::unique_ptr<Choreographer> choreographer;

    Moment()
    {
        request.screenFrame = QRectF(1920, 0, 1920, 1080);
        request.sourceRect = QRectF(1920 + 100, 100, 800, 600);
        request.lastFrame = QImage(8, 6, QImage::Format_RGB32);
        request.playback = [this]() -> std::shared_ptr<Playback> { return lends ? player.lend() : nullptr; };
        request.previewArea = [this] { return area; };
        request.onSettle = [this] { ++settled; };
        request.onHandOver = [this](double t) { handedOver.push_back(t); };
    }
    Choreographer& make()
    {
        choreographer = std::make_unique<Choreographer>(stage, request, Timeline::standard(), clock);
        return *choreographer;
    }
    double start() const { return 100; }
    void runTo(double t) { clock->runTo(start() + t); }
};

constexpr double kTolerance = 1.0 / 60 + 1e-6;

} // namespace

// ---- Geometry

TEST(StagedMomentPlan, TheCardStartsWhereThePictureWasOnItsScreen)
{
    struct Case {
        const char* what;
        QRectF source;
        QRectF start;
        QSizeF content;
    };
    const QRectF screen(1920, 0, 1280, 800);
    const Case cases[] = {
        { "a window on the second screen, rounded outwards", QRectF(2020.4, 100.6, 300, 200), QRectF(100, 100, 301, 201),
            QSizeF(300, 200) },
        { "an area reaching past the top left corner", QRectF(1870, -50, 200, 100), QRectF(0, 0, 150, 50),
            QSizeF(200, 100) },
        { "a window on another screen", QRectF(0, 0, 100, 100), QRectF(0, 0, 1280, 800), QSizeF(100, 100) },
        { "a sliver under 2 points wide", QRectF(1930, 10, 1.5, 300), QRectF(0, 0, 1280, 800), QSizeF(1.5, 300) },
        { "a sliver under 2 points high after clipping", QRectF(1930, 799, 300, 40), QRectF(0, 0, 1280, 800),
            QSizeF(300, 40) },
        { "a rectangle of no size", QRectF(1930, 10, 0, 0), QRectF(0, 0, 1280, 800), QSizeF(1280, 800) },
        { "the whole display", screen, QRectF(0, 0, 1280, 800), QSizeF(1280, 800) },
    };
    for (const Case& c : cases) {
        Request request;
        request.screenFrame = screen;
        request.sourceRect = c.source;
        const Geometry geometry = Geometry::from(request);
        EXPECT_EQ(geometry.start, c.start) << c.what;
        EXPECT_EQ(geometry.lifted, QRectF(0, 0, 1280, 800)) << c.what;
        EXPECT_EQ(geometry.content, c.content) << c.what;
    }
}

TEST(StagedMomentPlan, TheCardFitsThePaddedCanvasInTheLook)
{
    struct Case {
        const char* what;
        QSizeF content;
        QSizeF canvas;
        double padding, corners, shadow, paddingScale;
        CardLayout expected;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        { "the landed card", QSizeF(1600, 1000), QSizeF(1600, 1000), 0.5, 0.5, 0.6, 1.0,
            { QRectF(128, 80, 1344, 840), 22.848, 17.64, 25.2, 0.252 } },
        { "the lifted card is a little smaller", QSizeF(1600, 1000), QSizeF(1600, 1000), 0.5, 0.5, 0.6, 1.12,
            { QRectF(143.36, 89.6, 1313.28, 820.8), 0.5 * 0.034 * 1313.28, 0.035 * 0.6 * 820.8, 0.05 * 0.6 * 820.8,
                0.42 * 0.6 } },
        { "a tall picture in a wide canvas", QSizeF(900, 1950), QSizeF(1000, 500), 0, 0, 0, 1.0,
            { QRectF(500 - 900 * 500.0 / 1950 / 2, 0, 900 * 500.0 / 1950, 500), 0, 0, 0, 0 } },
        { "no padding, square corners and no shadow for values out of range", QSizeF(1600, 1000),
            QSizeF(1600, 1000), nan, -1, -1, 1.0, { QRectF(0, 0, 1600, 1000), 0, 0, 0, 0 } },
        { "a negative padding gives no inset; a shadow over 1.2 counts as 1.2", QSizeF(1600, 1000),
            QSizeF(1600, 1000), -0.5, nan, 3, 1.0, { QRectF(0, 0, 1600, 1000), 0, 42, 60, 0.504 } },
        { "a canvas under 20 points is measured as 20", QSizeF(1600, 1000), QSizeF(10, 5), 0, 0, 0, 1.0,
            { QRectF(0, 3.75, 20, 12.5), 0, 0, 0, 0 } },
        { "never squeezed below 10 points of room", QSizeF(100, 100), QSizeF(20, 20), 1, 0, 0, 3.0,
            { QRectF(5, 5, 10, 10), 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        Geometry geometry;
        geometry.content = c.content;
        KivoLook look;
        look.padding = c.padding;
        look.corners = c.corners;
        look.shadow = c.shadow;
        const CardLayout got = geometry.card(c.canvas, look, c.paddingScale);
        EXPECT_NEAR(got.frame.x(), c.expected.frame.x(), 1e-6) << c.what;
        EXPECT_NEAR(got.frame.y(), c.expected.frame.y(), 1e-6) << c.what;
        EXPECT_NEAR(got.frame.width(), c.expected.frame.width(), 1e-6) << c.what;
        EXPECT_NEAR(got.frame.height(), c.expected.frame.height(), 1e-6) << c.what;
        EXPECT_NEAR(got.cornerRadius, c.expected.cornerRadius, 1e-6) << c.what;
        EXPECT_NEAR(got.shadowDrop, c.expected.shadowDrop, 1e-6) << c.what;
        EXPECT_NEAR(got.shadowRadius, c.expected.shadowRadius, 1e-6) << c.what;
        EXPECT_NEAR(got.shadowOpacity, c.expected.shadowOpacity, 1e-6) << c.what;
    }
}

TEST(StagedMomentPlan, SpringsAreGivenByTheirPeriodAndDamping)
{
    const KivoMotion::Spec backdrop { 0.72, 0.92 };
    EXPECT_NEAR(backdrop.stiffness(), 76.154, 1e-3);
    EXPECT_NEAR(backdrop.damping(), 16.057, 1e-3);
    const KivoMotion::Spec sheen { 1.1, 1.0 };
    EXPECT_NEAR(sheen.stiffness(), 32.627, 1e-3);
    EXPECT_NEAR(sheen.damping(), 11.424, 1e-3);
    // A softer spring takes longer to settle.
    EXPECT_GT(KivoMotion::Spec(0.46, 0.56).seconds(), KivoMotion::Spec(0.46, 0.84).seconds());
}

// ---- Pill

TEST(StagedMomentPlan, ThePillIsLaidOutFromItsText)
{
    // Ten points a character, eleven in bold.
    const PillLayout::Measure measure = [](const QString& text, bool bold) { return text.size() * (bold ? 11.0 : 10.0); };
    using Kind = PillLayout::Item::Kind;
    struct Case {
        const char* what;
        QString text;
        bool busy;
        std::optional<QString> headline;
        QStringList parts;
        std::vector<double> xs;
        double width;
    };
    const QString dot = QStringLiteral(" \u00B7 ");
    const Case cases[] = {
        { "a working step is busy", "Working out the edit", true, std::nullopt, { "Working out the edit" }, { 51 },
            51 + 200 + 22 },
        { "nothing to edit is done, all headline", "Nothing needed editing", false, "Nothing needed editing", {},
            { 51 }, 51 + 242 + 22 },
        { "already edited alone is done", "Already edited", false, "Already edited", {}, { 51 }, 51 + 154 + 22 },
        { "already edited with what was done", "Already edited" + dot + "Trimmed", false, "Already edited",
            { "Trimmed" }, { 51, 51 + 154 + 12, 51 + 154 + 12 + 15 }, 51 + 154 + 12 + 15 + 70 + 22 },
        { "three pieces", "A" + dot + "B" + dot + "C", false, "A", { "B", "C" }, { 51, 74, 89, 111, 126 }, 158 },
        { "empty pieces are dropped", dot + "A" + dot + dot + "B" + dot, false, "A", { "B" }, { 51, 74, 89 }, 121 },
        { "one piece that reads like a result is still busy", "Zoomed in twice", true, std::nullopt,
            { "Zoomed in twice" }, { 51 }, 51 + 150 + 22 },
    };
    for (const Case& c : cases) {
        const PillLayout pill(c.text, QSizeF(1000, 700), 2, measure);
        EXPECT_EQ(pill.busy, c.busy) << c.what;
        EXPECT_EQ(pill.headline, c.headline) << c.what;
        EXPECT_EQ(pill.parts(), c.parts) << c.what;
        EXPECT_EQ(pill.xs, c.xs) << c.what;
        EXPECT_EQ(pill.frame, QRectF(std::round((1000 - c.width) / 2), 700 - 40 - 50, c.width, 50)) << c.what;
        EXPECT_EQ(pill.scale, 2) << c.what;
        // Every dot sits between two texts, and the texts never overlap.
        const auto items = pill.items();
        for (size_t i = 1; i < items.size(); ++i) {
            EXPECT_GE(items[i].x, items[i - 1].x + items[i - 1].width - 2) << c.what;
            if (items[i].kind == Kind::dot)
                EXPECT_NE(items[i - 1].kind, Kind::dot) << c.what;
        }
    }
}

TEST(StagedMomentPlan, AWidePillStaysInsideTheScreenAndCentresToWholePoints)
{
    const PillLayout::Measure measure = [](const QString& text, bool) { return text.size() * 10.0; };
    const PillLayout wide(QString(80, 'x'), QSizeF(300, 400), 1, measure);
    EXPECT_EQ(wide.frame, QRectF(20, 310, 260, 50));
    // 113.5 rounds away from zero.
    const PillLayout halves(QString(20, 'x'), QSizeF(500, 400), 1, measure);
    EXPECT_EQ(halves.frame.width(), 273);
    EXPECT_EQ(halves.frame.x(), 114);
}

TEST(StagedMomentPlan, ThePillMeasuresInTheKitsPillFonts)
{
    const QString step = QStringLiteral("Working out the edit");
    const PillLayout busy(step, QSizeF(1920, 1080), 1);
    EXPECT_EQ(busy.frame.width(), 51 + std::ceil(PillLayout::fontWidth(step, false)) + 22);
    EXPECT_GT(PillLayout::fontWidth(step, true), PillLayout::fontWidth(step, false));
    const PillLayout done(QStringLiteral("Nothing needed editing"), QSizeF(1920, 1080), 1);
    EXPECT_EQ(done.frame.width(), 51 + std::ceil(PillLayout::fontWidth(QStringLiteral("Nothing needed editing"), true)) + 22);
}

// ---- Beats

TEST(StagedMomentBeats, APlanReadyInTimePlaysTheStandardBeats)
{
    for (const bool beforeStart : { false, true }) {
        Moment moment;
        Choreographer& c = moment.make();
        if (beforeStart)
            c.planReady(QStringLiteral("Trimmed the ends \u00B7 2 zooms"));
        c.start();
        EXPECT_EQ(c.phase(), Phase::lifting);
        moment.runTo(0.2);
        if (!beforeStart)
            c.planReady(QStringLiteral("Trimmed the ends \u00B7 2 zooms"));
        EXPECT_NEAR(*c.planReadyAt(), beforeStart ? 0 : 0.2, 1e-9);
        moment.runTo(0.4);
        EXPECT_EQ(c.phase(), Phase::landed);
        moment.runTo(1.0);
        EXPECT_EQ(moment.player.prepared, 1);
        // The editor renders at the pixel size of the whole screen.
        EXPECT_EQ(moment.player.preparedAt, QSize(3840, 2160));
        moment.runTo(1.1);
        EXPECT_EQ(c.phase(), Phase::playing);
        moment.runTo(10);

        const NotedStage& s = moment.stage;
        EXPECT_DOUBLE_EQ(s.when("build"), 0);
        EXPECT_DOUBLE_EQ(s.when("flash"), 0);
        EXPECT_DOUBLE_EQ(s.when("card corners"), 0.12);
        EXPECT_DOUBLE_EQ(s.when("sheen"), 0.33);
        EXPECT_DOUBLE_EQ(s.when("player attached"), 0.5);
        EXPECT_DOUBLE_EQ(s.when("rewind blur 0.55"), 0.5);
        EXPECT_NEAR(*moment.player.playedAt - moment.start(), 1.05, 1e-9);
        EXPECT_DOUBLE_EQ(s.when("pill done focus: Trimmed the ends"), 1.3);
        EXPECT_DOUBLE_EQ(s.when("pill out"), 5.25);
        EXPECT_FALSE(s.has("pill busy")) << "the pill never showed the step";
        ASSERT_EQ(moment.handedOver.size(), 1u);
        EXPECT_EQ(moment.settled, 1);
        // The output time read from the lent player at the hand-over, 6.5 s in.
        EXPECT_NEAR(moment.handedOver[0], 6.5 - 1.05, kTolerance);
        EXPECT_EQ(c.phase(), Phase::handedOver);
        EXPECT_EQ(moment.player.finished, 1);
    }
}

TEST(StagedMomentBeats, ALatePlanHoldsWithTheStepAndMovesEverythingLater)
{
    Moment moment;
    Choreographer& c = moment.make();
    c.start();
    c.setStep(QStringLiteral("Making the edit: trimming the ends, finding the clicks"));
    moment.runTo(0.6);
    EXPECT_EQ(c.phase(), Phase::holdingForPlan);
    EXPECT_EQ(c.pillText(), QStringLiteral("Making the edit: trimming the ends, finding the clicks"));
    // A new step while holding shows at once, in place.
    moment.runTo(1.0);
    c.setStep(QStringLiteral("Finding the clicks"));
    moment.runTo(2.0);
    c.planReady(QStringLiteral("Already edited \u00B7 Trimmed"));
    c.planReady(QStringLiteral("A second plan"));
    EXPECT_EQ(c.summary(), QStringLiteral("Already edited \u00B7 Trimmed"));
    moment.runTo(20);

    const NotedStage& s = moment.stage;
    EXPECT_DOUBLE_EQ(s.when("pill busy focus: Making the edit"), 0.5);
    EXPECT_DOUBLE_EQ(s.when("pill busy in place: Finding the clicks"), 1.0);
    EXPECT_DOUBLE_EQ(s.when("pill done in place: Already edited"), 2.0);
    EXPECT_FALSE(s.has("pill done focus")) << "the summary replaces the step without a new entrance";
    EXPECT_DOUBLE_EQ(s.when("rewind blur"), 2.0);
    EXPECT_DOUBLE_EQ(s.when("player attached"), 2.0);
    EXPECT_NEAR(*moment.player.playedAt - moment.start(), 2.55, 1e-9);
    EXPECT_DOUBLE_EQ(s.when("pill out"), 6.75);
    ASSERT_EQ(moment.handedOver.size(), 1u);
    EXPECT_NEAR(moment.handedOver[0], 8.0 - 2.55, kTolerance);
    EXPECT_FALSE(s.has("pill done in place: A second plan"));
}

TEST(StagedMomentBeats, APlanThatNeverComesHoldsUntilCancelled)
{
    Moment moment;
    Choreographer& c = moment.make();
    c.start();
    moment.runTo(120);
    EXPECT_EQ(c.phase(), Phase::holdingForPlan);
    EXPECT_TRUE(moment.handedOver.empty());
    c.cancel();
    EXPECT_EQ(c.phase(), Phase::cancelled);
    // After a cancel a plan changes nothing, a step is only kept, and start does nothing.
    c.planReady(QStringLiteral("Trimmed"));
    c.setStep(QStringLiteral("Later"));
    c.start();
    moment.runTo(200);
    EXPECT_FALSE(c.planReadyAt().has_value());
    EXPECT_EQ(c.step(), QStringLiteral("Later"));
    EXPECT_FALSE(moment.stage.has("pill busy in place: Later"));
    EXPECT_TRUE(moment.handedOver.empty());
}

TEST(StagedMomentBeats, ACancelInFlightStopsTheHandOver)
{
    Moment moment;
    Choreographer& c = moment.make();
    c.planReady(QStringLiteral("Trimmed"));
    c.start();
    moment.runTo(6.0);
    EXPECT_EQ(c.phase(), Phase::settling);
    EXPECT_EQ(moment.player.finished, 1);
    c.cancel();
    moment.runTo(30);
    EXPECT_TRUE(moment.handedOver.empty());
    EXPECT_EQ(c.phase(), Phase::cancelled);
    // The lent player is given back a second time.
    EXPECT_EQ(moment.player.finished, 2);
}

TEST(StagedMomentBeats, TheCardFliesIntoTheEditorsPreviewSlot)
{
    Moment moment;
    moment.request.look.shape = KivoLook::Shape::landscape;
    Choreographer& c = moment.make();
    c.planReady(QStringLiteral("Trimmed"));
    c.start();
    moment.runTo(5.3);
    // The preview area in global coordinates, brought into the panel's.
    const QRectF slot = previewSlot(KivoLook::Shape::landscape, QRectF(200, 150, 960, 540));
    ASSERT_TRUE(c.slot().has_value());
    EXPECT_EQ(*c.slot(), slot);
    EXPECT_EQ(moment.stage.frame, slot);
    EXPECT_DOUBLE_EQ(moment.stage.when("frame " + rectText(slot) + " spring(0.86,0.86)"), 5.25);
    EXPECT_DOUBLE_EQ(moment.stage.when("frame corners 12 spring(0.86,0.86)"), 5.25);
    EXPECT_TRUE(moment.handedOver.empty());
    moment.runTo(6.49);
    EXPECT_TRUE(moment.handedOver.empty());
    moment.runTo(6.51);
    EXPECT_EQ(moment.handedOver.size(), 1u);
}

TEST(StagedMomentBeats, WithoutAPreviewTheMomentFadesAndHandsOverSoon)
{
    Moment moment;
    moment.area = std::nullopt;
    Choreographer& c = moment.make();
    c.planReady(QStringLiteral("Trimmed"));
    c.start();
    moment.runTo(10);
    EXPECT_DOUBLE_EQ(moment.stage.when("fade frame 1 to 0"), 5.25);
    EXPECT_FALSE(c.slot().has_value());
    ASSERT_EQ(moment.handedOver.size(), 1u);
    EXPECT_NEAR(moment.handedOver[0], 5.55 - 1.05, kTolerance);
}

TEST(StagedMomentBeats, ASettlingHeldUpHandsOverOnTheMomentsClock)
{
    // The run loop held past the settling (a busy machine): the fade's hand-over keeps
    // its time on the moment's clock instead of coming a fade later than the late settle.
    Moment moment;
    moment.area = std::nullopt;
    Choreographer& c = moment.make();
    c.planReady(QStringLiteral("Trimmed"));
    c.start();
    moment.runTo(5.0);
    moment.clock->jump(moment.start() + 5.8);
    moment.runTo(5.8);
    EXPECT_DOUBLE_EQ(moment.stage.when("fade frame 1 to 0"), 5.8);
    EXPECT_EQ(c.phase(), Phase::handedOver);
    EXPECT_EQ(moment.handedOver.size(), 1u);
}

TEST(StagedMomentBeats, ReduceMotionShowsTheCardLandedAndFades)
{
    Moment moment;
    moment.request.reduceMotion = true;
    moment.request.wallpaper = QImage(4, 4, QImage::Format_RGB32);
    Choreographer& c = moment.make();
    c.planReady(QStringLiteral("Trimmed \u00B7 2 zooms"));
    c.start();
    moment.runTo(10);
    const NotedStage& s = moment.stage;
    for (const char* motion : { "flash", "sheen", "bloom", "rewind blur", "card corners", "pill done focus", "spring" })
        EXPECT_FALSE(std::any_of(s.notes.begin(), s.notes.end(), [&](const QString& n) { return n.contains(motion); }))
            << motion << " in " << s.notes.join('\n').toStdString();
    EXPECT_DOUBLE_EQ(s.when("frame 0,0 1920x1080"), 0);
    EXPECT_DOUBLE_EQ(s.when("card with corners"), 0);
    EXPECT_DOUBLE_EQ(s.when("under opacity 0"), 0);
    EXPECT_DOUBLE_EQ(s.when("fade frame 0 to 1"), 0);
    EXPECT_DOUBLE_EQ(s.when("pill done fade"), 1.3);
    EXPECT_DOUBLE_EQ(s.when("pill fades out"), 5.25);
    EXPECT_DOUBLE_EQ(s.when("fade frame 1 to 0"), 5.25);
    ASSERT_EQ(moment.handedOver.size(), 1u);
    EXPECT_NEAR(moment.handedOver[0], 5.55 - 1.05, kTolerance);
    EXPECT_EQ(c.phase(), Phase::handedOver);
}

TEST(StagedMomentBeats, WithoutALentPlayerTheTimeRunsWithTheClockAndTheFramesFollow)
{
    Moment moment;
    moment.lends = false;
    moment.request.frameAt = [](double t) {
        QImage frame(2, 2, QImage::Format_RGB32);
        frame.setText(QStringLiteral("t"), QString::number(t, 'f', 1));
        return frame;
    };
    Choreographer& c = moment.make();
    c.planReady(QStringLiteral("Trimmed"));
    c.start();
    moment.runTo(3.0);
    EXPECT_FALSE(c.isLent());
    EXPECT_EQ(moment.stage.pictures.value(0), QStringLiteral("0.0"));
    EXPECT_NEAR(c.outputTime(), 3.0 - 1.05, kTolerance);
    // The editor lends its player late: the moment takes it on the next tick.
    moment.lends = true;
    moment.runTo(3.05);
    EXPECT_TRUE(c.isLent());
    ASSERT_TRUE(moment.player.playedAt.has_value());
    moment.stage.ready = true;
    moment.runTo(10);
    EXPECT_EQ(moment.stage.notes.filter(QStringLiteral("player shown")).size(), 1);
    ASSERT_EQ(moment.handedOver.size(), 1u);
    EXPECT_NEAR(moment.handedOver[0], 6.5 - (*moment.player.playedAt - moment.start()), kTolerance);
}

TEST(StagedMomentBeats, AStalledRunLoopAdvancesTheTimeByATenthAtMost)
{
    Moment moment;
    moment.lends = false;
    Choreographer& c = moment.make();
    c.planReady(QStringLiteral("Trimmed"));
    c.start();
    moment.runTo(2.0);
    const double before = c.outputTime();
    moment.clock->jump(moment.start() + 4.0);
    moment.runTo(4.0);
    EXPECT_NEAR(c.outputTime() - before, 0.1, 1e-9);
}

// A run loop held until just before the landing (the first frame drawing on a busy
// machine) leaves the corners to the landing, so that no frame of theirs comes first.
TEST(StagedMomentBeats, CornersHeldPastTheirTimeAreRoundedByTheLanding)
{
    const struct {
        double heldTo;
        bool cornersOnTheirOwn;
    } cases[] = { { 0.0, true }, { 0.16, true }, { 0.18, false }, { 0.30, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldTo);
        Moment moment;
        Choreographer& choreographer = moment.make();
        choreographer.planReady(QStringLiteral("Trimmed"));
        choreographer.start();
        moment.clock->jump(moment.start() + c.heldTo);
        moment.runTo(0.4);
        const NotedStage& s = moment.stage;
        EXPECT_EQ(s.has("card corners"), c.cornersOnTheirOwn);
        EXPECT_DOUBLE_EQ(s.when("card with corners"), 0.33);
        EXPECT_EQ(choreographer.phase(), Phase::landed);
    }
}

TEST(StagedMomentBeats, AMomentGoneBeforeItsBeatsDoesNothing)
{
    Moment moment;
    moment.make().start();
    moment.choreographer.reset();
    moment.runTo(30);
    EXPECT_TRUE(moment.handedOver.empty());
    EXPECT_FALSE(moment.stage.has("sheen"));
}
