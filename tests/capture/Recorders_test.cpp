// kivo-test-needs: display
//
// The pointer and keystroke recorders: their rules on a clock the test moves, and the
// real key presses of the X display as xdotool makes them.

#include "XScene.h"

#include "capture/CursorRecorder.h"
#include "capture/KeystrokeRecorder.h"
#include "platform/input/GlobalInput.h"

#include <QFileInfo>

using namespace capture_test;
using platform::input::KeyPress;

namespace
{

// A recorder whose clock, pointer and key age the test sets by hand.
struct Rig {
    double now = 100;
    QPointF pointer { 10, 20 };
    double keyAge = 10;
    std::optional<QRectF> window;
    std::shared_ptr<CursorRecorder> recorder;

    explicit Rig(std::optional<quint32> windowID = std::nullopt)
    {
        CursorRecorder::Sources sources;
        sources.uptime = [this] { return now; };
        sources.pointer = [this] { return std::optional<QPointF>(pointer); };
        sources.keyAge = [this] { return keyAge; };
        sources.windowFrame = [this](quint32) { return window; };
        recorder = std::make_shared<CursorRecorder>(
            CursorRecorder::DisplayDescription { 1, QRectF(0, 0, 800, 600), 1 }, windowID, sources);
    }
};

} // namespace

TEST(CursorRecorder, RoundsToATenthAndFlagsRecentKeys)
{
    const struct {
        double in, out;
    } rounding[] = { { 12.25, 12.3 }, { 12.34, 12.3 }, { -12.25, -12.3 }, { 0.05, 0.1 }, { 7, 7 } };
    for (const auto& c : rounding)
        EXPECT_DOUBLE_EQ(CursorRecorder::roundToTenth(c.in), c.out) << c.in;
    EXPECT_EQ(CursorRecorder::keyFlag(0.020), 1);
    EXPECT_EQ(CursorRecorder::keyFlag(0.050), 0);
}

TEST(CursorRecorder, PausesStopTheClockAndTheInput)
{
    Rig rig;
    // Driven by hand: start() would run the real timer, so only the clock is started.
    rig.recorder->setPaused(false); // without a pause: nothing
    rig.recorder->poll();
    rig.now += 1.0;
    rig.recorder->poll();
    rig.recorder->setPaused(true);
    rig.recorder->setPaused(true); // twice: still one pause
    rig.now += 5.0;
    rig.recorder->poll();
    rig.recorder->mark();
    rig.recorder->recordClick(QPointF(5, 5));
    rig.recorder->setPaused(false);
    rig.now += 0.5;
    rig.keyAge = 0.01;
    rig.recorder->poll();
    rig.recorder->mark();
    const CursorTrack track = rig.recorder->stop();
    rig.recorder->poll(); // after stop: nothing more
    rig.recorder->mark();

    ASSERT_EQ(track.samples.size(), 3u);
    EXPECT_EQ(track.samples[1].t - track.samples[0].t, 1000);
    EXPECT_EQ(track.samples[2].t - track.samples[1].t, 500); // the 5 s pause left out
    EXPECT_EQ(track.samples[2].k, 1);
    EXPECT_TRUE(track.clicks.empty());
    ASSERT_EQ(track.marks.size(), 1u);
    EXPECT_EQ(track.marks[0].t, track.samples[2].t);
}

// A press on Kivo's tray item or its menu reaches the recorder as a click on the tray
// host's window; the host's report of it, which may come first, takes it back.
TEST(CursorRecorder, ClicksOnTheTrayAreNotThePersons)
{
    Rig rig;
    const auto click = [&](double at) {
        rig.now = at;
        rig.recorder->recordClick(QPointF(at, 1));
    };
    const auto tray = [&](double at) {
        rig.now = at;
        rig.recorder->disownTrayClick();
    };
    click(101); // the person's
    click(104); // on the tray, reported a second later
    tray(105);
    click(110); // the person's, long before the next report
    tray(120); // the tray's report came first ...
    click(120.3); // ... and its click right behind it
    click(121); // the person's again
    click(130); // two of the person's, then one on the tray
    click(130.2);
    click(130.4);
    tray(131);
    const CursorTrack track = rig.recorder->stop();
    std::vector<double> kept;
    for (const ClickEvent& c : track.clicks)
        kept.push_back(c.x);
    EXPECT_EQ(kept, (std::vector<double> { 101, 110, 121, 130, 130.2 }));
}

TEST(CursorRecorder, WindowFrameKeysOnlyForChangesTwiceASecond)
{
    Rig rig(42);
    rig.window = QRectF(0, 0, 800, 600); // the subject frame: no key
    for (int i = 0; i < 30; ++i) {
        rig.recorder->poll();
        rig.now += 1.0 / 60;
    }
    rig.window = QRectF(50, 60, 800, 600);
    for (int i = 0; i < 90; ++i) { // checks at ticks 31, 61, 91
        rig.recorder->poll();
        rig.now += 1.0 / 60;
    }
    const CursorTrack track = rig.recorder->stop();
    ASSERT_EQ(track.frames.size(), 1u);
    EXPECT_EQ(track.frames[0].x, 50);
    EXPECT_EQ(track.frames[0].y, 60);
    ASSERT_FALSE(track.samples.empty());
    EXPECT_NEAR(track.frames[0].t - track.samples[0].t, 500, 1); // the check at tick 31
}

TEST(CursorRecorder, SnapshotsEveryThreeHundredSamplesOnceTheMovieIsKnown)
{
    const QString movie = kivo::test::freshFolder() + "/Kivo 2026-01-01 at 10.00.00.mov";
    Rig rig;
    for (int i = 0; i < 300; ++i)
        rig.recorder->poll(); // no movie yet: nothing written
    EXPECT_FALSE(QFileInfo::exists(CursorTrack::fileBeside(movie)));
    rig.recorder->setFlushURL(movie);
    for (int i = 0; i < 299; ++i)
        rig.recorder->poll();
    EXPECT_FALSE(QFileInfo::exists(CursorTrack::fileBeside(movie)));
    rig.recorder->poll();
    const auto written = CursorTrack::read(movie);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->samples.size(), 600u);
    rig.recorder->stop();
}

TEST(KeystrokeRecorder, CaptionsOfPresses)
{
    auto press = [](bool c, bool a, bool s, bool m, quint32 sym, const char* text) {
        KeyPress p;
        p.control = c;
        p.alt = a;
        p.shift = s;
        p.super = m;
        p.baseKeysym = sym;
        p.shiftLevelText = QString::fromUtf8(text);
        return p;
    };
    const struct {
        KeyPress press;
        std::optional<QString> caption;
    } cases[] = {
        { press(false, false, false, true, 's', "s"), QStringLiteral("\u2318S") },
        { press(true, true, true, true, 'k', "K"), QStringLiteral("\u2303\u2325\u21E7\u2318K") },
        { press(false, false, false, true, '1', "1"), QStringLiteral("\u23181") },
        { press(false, false, false, true, ',', ","), QStringLiteral("\u2318,") },
        { press(false, false, false, false, 'a', "a"), std::nullopt },
        { press(false, false, true, false, 'a', "A"), std::nullopt },
        { press(false, false, false, true, ' ', " "), std::nullopt },
        { press(false, false, true, true, '3', "#"), std::nullopt },
        { press(false, false, false, false, 0xff0d, "\r"), QStringLiteral("\u23CE") },
        { press(false, false, true, false, 0xff09, ""), QStringLiteral("\u21E7\u21E5") },
        { press(false, false, false, false, 0xffbe, ""), std::nullopt }, // F1
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeystrokeRecorder::caption(c.press), c.caption) << c.press.shiftLevelText.toStdString();
}

TEST(KeystrokeRecorder, RealPressesOnTheDisplay)
{
    KIVO_REQUIRE_DISPLAY();
    ASSERT_TRUE(platform::input::GlobalInput::shared().has_value());
    double now = 50;
    auto recorder = std::make_shared<KeystrokeRecorder>([&] { return now; });
    recorder->start();
    const struct {
        const char* keys;
        const char* caption; // empty: nothing kept
    } cases[] = {
        { "ctrl+alt+shift+super+k", "\u2303\u2325\u21E7\u2318K" },
        { "shift+Tab", "\u21E7\u21E5" },
        { "KP_Enter", "\u23CE" },
        { "ctrl+comma", "\u2303," },
        { "super+a", "\u2318A" },
        { "Left", "\u2190" },
        { "x", "" },
        { "shift+x", "" },
        { "super+space", "" },
        { "super+shift+3", "" },
    };
    std::vector<QString> expected;
    for (const auto& c : cases) {
        xdotool({ "key", QString::fromLatin1(c.keys) });
        if (*c.caption)
            expected.push_back(QString::fromUtf8(c.caption));
    }
    // A press during a pause is dropped and the clock stands still.
    spin(300);
    recorder->pause();
    now += 10;
    xdotool({ "key", "ctrl+p" });
    spin(300);
    recorder->resume();
    now += 1;
    xdotool({ "key", "ctrl+q" });
    expected.push_back(QStringLiteral("\u2303Q"));
    spin(500);
    const KeystrokeTrack track = recorder->stop();
    std::vector<QString> captions;
    for (const auto& e : track.events)
        captions.push_back(e.caption);
    EXPECT_EQ(captions, expected) << QStringList(captions.begin(), captions.end()).join(" ").toStdString();
    EXPECT_EQ(track.events.back().t, 1000);
}
