#include "edit/AutoEdit.h"

#include "support/TestSupport.h"

#include <QDir>

#include <cmath>
#include <limits>

namespace
{

using Performance = AutoEdit::Performance;
using Subject = AutoEdit::Subject;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Performance performance(double duration, Subject subject = Subject::screen, QSizeF size = { 1000, 1000 })
{
    Performance p;
    p.duration = duration;
    p.subject = subject;
    p.recordedSize = size;
    return p;
}

// A click: an action point and its activity time, as a track gives them.
void click(Performance& p, double t, double x, double y)
{
    p.actionPoints.push_back({ t, x, y });
    p.activity.push_back(t);
}

// A pointer racing along x at 6000 points per second (100 points per 1/60 s
// sample) from 0 to `stopAt`, held still until `moveAgainAt`, then racing on
// until `until`. At that speed a look-back of 0.1 s sees the movement until
// 0.0995 s after the stop and again from 0.0005 s after the restart.
std::vector<AutoEdit::PointerSample> racingWithPause(double stopAt, double moveAgainAt, double until)
{
    std::vector<AutoEdit::PointerSample> samples;
    double x = 0;
    for (int i = 0; double(i) / 60 <= stopAt + 1e-9; ++i, x += 100)
        samples.push_back({ double(i) / 60, x, 500 });
    x -= 100;
    samples.push_back({ moveAgainAt, x, 500 });
    for (int i = 1; moveAgainAt + double(i) / 60 <= until; ++i)
        samples.push_back({ moveAgainAt + double(i) / 60, x + 100 * i, 500 });
    return samples;
}

void expectTrim(const AutoEdit::Trim& trim, double start, double end)
{
    EXPECT_NEAR(trim.start, start, 1e-9);
    EXPECT_NEAR(trim.end, end, 1e-9);
}

void expectZoom(const AutoEdit::Zoom& z, double start, double end, double level, double x, double y)
{
    EXPECT_NEAR(z.start, start, 1e-9);
    EXPECT_NEAR(z.end, end, 1e-9);
    EXPECT_DOUBLE_EQ(z.level, level);
    EXPECT_DOUBLE_EQ(z.x, x);
    EXPECT_DOUBLE_EQ(z.y, y);
}

} // namespace

TEST(AutoEdit, SubjectRawValuesRoundTrip)
{
    for (auto s : { Subject::screen, Subject::window, Subject::area, Subject::phone })
        EXPECT_EQ(AutoEdit::subjectFromRaw(AutoEdit::rawValue(s)), s);
    EXPECT_EQ(AutoEdit::rawValue(Subject::phone), "phone");
    EXPECT_EQ(AutoEdit::subjectFromRaw("Screen"), std::nullopt);
    EXPECT_EQ(AutoEdit::subjectFromRaw(""), std::nullopt);
}

// The fixture is a 16 s recording of the second of two displays, whose track
// clock runs 0.5 s ahead of the movie: the pointer wanders, clicks at 2.5 s,
// rests until 8.5 s, then crosses the screen for a Command-S at 9.5 s.
TEST(AutoEdit, RecordingFromFixtureFilesIsTrimmedSpedUpAndZoomed)
{
    const QString movie = QDir(kivo::test::sourceDir()).filePath("tests/edit/fixtures/Second display.mov");
    const auto track = CursorTrack::read(movie);
    ASSERT_TRUE(track) << track.error().message.toStdString();
    const auto keys = KeystrokeTrack::read(movie);
    ASSERT_TRUE(keys);

    const Performance p(*track, keys->events, {}, 16);
    EXPECT_EQ(p.subject, Subject::screen);
    EXPECT_EQ(p.recordedSize, QSizeF(1440, 900));
    ASSERT_EQ(p.pointer.size(), 10u);
    EXPECT_EQ(p.pointer[2], (AutoEdit::PointerSample { 1.5, 760, 450 })); // relative to the display's origin

    const auto result = AutoEdit::make(p);
    EXPECT_NEAR(result.trim.start, 1.15, 1e-9); // the first move, at 1.5 s, less the lead-in
    EXPECT_NEAR(result.trim.end, 10.6, 1e-9); // 1.1 s after the key
    ASSERT_EQ(result.skips.size(), 1u);
    // Still from the click's busy second (ends at 3.0) until the move at 8.5 s.
    EXPECT_NEAR(result.skips[0].start, 3.3, 1e-9);
    EXPECT_NEAR(result.skips[0].end, 1021.0 / 120 - 0.3, 1e-9);
    EXPECT_EQ(result.skips[0].speed, 4);
    ASSERT_EQ(result.zooms.size(), 2u);
    expectZoom(result.zooms[0], 1.95, 3.3, 2.4, 1000, 300); // ends where the skip begins
    expectZoom(result.zooms[1], 8.95, 10.55, 2.4, 300, 700); // the key, at the pointer beside it

    EXPECT_EQ(AutoEdit::summary(result, 16, true, true),
        "Already edited · 2 zooms where you clicked · dead air 4× faster · ends trimmed · cursor smoothed");
    EXPECT_EQ(AutoEdit::summary(result, 16, false, false), "Already edited · 2 zooms where you clicked · ends trimmed");
}

TEST(AutoEdit, PerformanceFromAWindowTrack)
{
    CursorTrack track;
    track.displayX = 100;
    track.displayY = 200;
    track.displayWidth = 800;
    track.displayHeight = 600;
    track.videoStartOffsetMS = 1000;
    // The window moves at track time 3000, and its size at the first frame is the recorded size.
    track.frames = { { 500, 110, 210, 640, 480 }, { 3000, 300, 400, 640, 480 } };
    // Stored out of order on purpose: the samples are used sorted by time.
    track.samples = { { 2000, 150, 250, 0 }, { 1000, 120, 220, 1 }, { 4000, 310, 420, 0 }, { 3500, 320, 430, 0 } };
    track.clicks = { { 3200, 330, 440 } };
    const std::vector<KeyEvent> keys = {
        { 0, "a" }, // before every sample: the first one
        { 2750, "b" }, // as far from 2000 as from 3500: the earlier wins
        { 3600, "c" }, // nearer 3500
        { 9000, "d" }, // after every sample: the last one
    };
    const Performance p(track, keys, { { 1.0, 2.0 } }, 12);

    EXPECT_EQ(p.subject, Subject::window);
    EXPECT_EQ(p.recordedSize, QSizeF(640, 480));
    EXPECT_EQ(p.duration, 12);
    EXPECT_EQ(p.speech, (std::vector<VoiceDucking::Span> { { 1.0, 2.0 } }));
    const std::vector<AutoEdit::PointerSample> pointer
        = { { 0, 10, 10 }, { 1, 40, 40 }, { 2.5, 20, 30 }, { 3, 10, 20 } };
    EXPECT_EQ(p.pointer, pointer);
    const std::vector<AutoEdit::ActionPoint> actions = {
        { -1, 10, 10 }, // key "a" at the first sample
        { 0, 10, 10 }, // the flagged sample
        { 1.75, 40, 40 },
        { 2.2, 30, 40 }, // the click, against the moved window
        { 2.6, 20, 30 },
        { 8, 10, 20 },
    };
    EXPECT_EQ(p.actionPoints, actions);
    // Clicks, then flagged samples, then keys; not sorted.
    EXPECT_EQ(p.activity, (std::vector<double> { 2.2, 0, -1, 1.75, 2.6, 8 }));

    EXPECT_EQ(Performance(track, keys, {}, 12, Subject::area).subject, Subject::area);
    track.frames.clear();
    EXPECT_EQ(Performance(track, keys, {}, 12).subject, Subject::screen);
    EXPECT_EQ(Performance(track, keys, {}, 12).recordedSize, QSizeF(800, 600));
    const Performance phone(CursorTrack::deviceTrack(1170, 2532), {}, {}, 12);
    EXPECT_EQ(phone.subject, Subject::phone);
    EXPECT_EQ(phone.recordedSize, QSizeF(1170, 2532));
}

TEST(AutoEdit, FramesStoredOutOfOrderAreWalkedInStoredOrder)
{
    // The origin at a time is the last frame met before the first frame that
    // comes later than it, walking the frames as stored.
    CursorTrack track;
    track.displayX = 1;
    track.displayY = 2;
    track.displayWidth = 800;
    track.displayHeight = 600;
    track.frames = { { 3000, 300, 300, 640, 480 }, { 500, 50, 50, 320, 240 }, { 1000, 100, 100, 160, 120 } };
    track.samples = { { 0, 400, 400, 0 }, { 2000, 400, 400, 0 }, { 3500, 400, 400, 0 } };
    const Performance p(track, {}, {}, 12);
    const std::vector<AutoEdit::PointerSample> pointer = {
        { 0, 399, 398 }, // before the first stored frame: the display
        { 2, 399, 398 }, // the first stored frame is later: still the display
        { 3.5, 300, 300 }, // every frame met: the last stored one
    };
    EXPECT_EQ(p.pointer, pointer);
    EXPECT_EQ(p.recordedSize, QSizeF(800, 600)); // at time 0 no frame was met
}

TEST(AutoEdit, TrackTimesAtTheEndsOfTheirRangeDoNotWrapAround)
{
    // A damaged cursor.json can hold any 64-bit time; the arithmetic on them
    // must not overflow into times of the wrong sign or the wrong nearest sample.
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    CursorTrack track;
    track.displayWidth = 1000;
    track.displayHeight = 1000;
    track.videoStartOffsetMS = -1000;
    track.samples = { { kMin + 1, 1, 1, 0 }, { kMax - 1, 2, 2, 0 } };
    // Far nearer the last sample than the first, yet both lie more than the
    // largest 64-bit number apart.
    const Performance p(track, { { 4'000'000'000'000'000'000, "a" } }, {}, 20);
    ASSERT_EQ(p.pointer.size(), 2u);
    EXPECT_LT(p.pointer[0].t, -9e15);
    EXPECT_GT(p.pointer[1].t, 9e15);
    ASSERT_EQ(p.actionPoints.size(), 1u);
    EXPECT_GT(p.actionPoints[0].t, 0);
    EXPECT_EQ(p.actionPoints[0].x, 2);
}

TEST(AutoEdit, KeysWithoutPointerSamplesCountAsActivityOnly)
{
    CursorTrack track;
    track.displayWidth = 1000;
    track.displayHeight = 1000;
    const Performance p(track, { { 3000, "⌘C" }, { 5000, "⌘V" } }, {}, 20);
    EXPECT_TRUE(p.actionPoints.empty());
    EXPECT_EQ(p.activity, (std::vector<double> { 3, 5 }));

    const auto result = AutoEdit::make(p);
    expectTrim(result.trim, 2.65, 6.1);
    EXPECT_TRUE(result.zooms.empty());
    EXPECT_TRUE(result.skips.empty()); // no pointer, no dead air
}

TEST(AutoEdit, TooShortOrUnknownDurationsAreLeftAlone)
{
    struct Case {
        double duration;
        double trimEnd;
    };
    const Case cases[]
        = { { 0.9, 0.9 }, { 0.999, 0.999 }, { 0, 0 }, { -4, 0 }, { kNaN, 0 }, { kInf, 0 }, { -kInf, 0 } };
    for (const auto& c : cases) {
        Performance p = performance(c.duration);
        p.pointer = racingWithPause(0.1, 0.2, 0.5);
        click(p, 0.3, 0, 0);
        const auto result = AutoEdit::make(p);
        EXPECT_EQ(result, (AutoEdit::Result { {}, {}, { 0, c.trimEnd } })) << c.duration;
    }
}

TEST(AutoEdit, TrimFollowsFirstMoveFirstActionAndLastActivity)
{
    // Nothing at all: the whole recording stays.
    EXPECT_EQ(AutoEdit::make(performance(10)), (AutoEdit::Result { {}, {}, { 0, 10 } }));

    // A pointer that first moves beyond 6 points at 3.0 s and never clicks.
    Performance moves = performance(10);
    moves.pointer = { { 0, 500, 500 }, { 1, 503, 504 }, { 2, 505, 500 }, { 3, 507, 500 }, { 9, 507, 500 } };
    expectTrim(AutoEdit::make(moves).trim, 2.65, 10);

    // 20 s: the first move at 4.0 s, one click at 5.0 s.
    Performance clicked = performance(20);
    clicked.pointer = { { 0, 500, 500 }, { 4, 510, 500 }, { 5, 510, 500 }, { 20, 510, 500 } };
    click(clicked, 5, 510, 500);
    const auto result = AutoEdit::make(clicked);
    EXPECT_NEAR(result.trim.start, 3.65, 1e-9);
    EXPECT_NEAR(result.trim.end, 6.1, 1e-9);
    EXPECT_TRUE(result.skips.empty()); // the kept part is too short for dead air
    ASSERT_EQ(result.zooms.size(), 1u);
    expectZoom(result.zooms[0], 4.45, 6.05, 2.4, 510, 500); // its 1.6 s minimum

    // The kept part is never shorter than 0.5 s, even at the very end.
    Performance late = performance(10);
    click(late, 9.95, 0, 0);
    expectTrim(AutoEdit::make(late).trim, 9.5, 10);
}

TEST(AutoEdit, RecordingShorterThanItsTrimKeepsHalfASecondAndDropsTheCutZoom)
{
    // A 1.2 s recording clicked at 1.1 s: the end would fall at 2.2 s.
    Performance p = performance(1.2);
    p.pointer = { { 0, 500, 500 }, { 1.1, 500, 500 } };
    click(p, 1.1, 500, 500);
    const auto result = AutoEdit::make(p);
    expectTrim(result.trim, 0.7, 1.2);
    EXPECT_TRUE(result.skips.empty());
    EXPECT_TRUE(result.zooms.empty()); // 0.5 s left between the trim's start and the end: too short
}

TEST(AutoEdit, TrackWithoutClicksIsTrimmedOnlyAtItsStart)
{
    CursorTrack track;
    track.displayWidth = 1000;
    track.displayHeight = 1000;
    // Still, then a short move at 2.0 s, then still until the end.
    track.samples = { { 0, 500, 500, 0 }, { 2000, 500, 500, 0 }, { 2500, 800, 500, 0 }, { 30000, 800, 500, 0 } };
    const auto result = AutoEdit::make(Performance(track, {}, {}, 30));
    expectTrim(result.trim, 2.15, 30);
    ASSERT_EQ(result.skips.size(), 1u);
    // Idle from 2.6 s (the move leaves the 0.1 s look-back) to the last tick.
    EXPECT_NEAR(result.skips[0].start, 2.9, 1e-9);
    EXPECT_NEAR(result.skips[0].end, 29.7, 1e-9);
    EXPECT_TRUE(result.zooms.empty());
    EXPECT_EQ(AutoEdit::summary(result, 30, true, false), "Already edited · dead air 4× faster · ends trimmed");
}

TEST(AutoEdit, SpeechKeepsItsStretchAndBrokenEntriesAreIgnored)
{
    Performance p = performance(20);
    click(p, 1.0, 0, 0);
    p.speech = { { 3, 8 }, { 9, 9 }, { kNaN, 12 }, { 15, 14 } };
    expectTrim(AutoEdit::make(p).trim, 0.65, 8.25);

    // Non-finite samples, points and times change nothing.
    Performance clean = performance(20);
    clean.pointer = { { 0, 0, 0 }, { 2, 100, 0 }, { 20, 100, 0 } };
    click(clean, 5, 100, 0);
    Performance dirty = clean;
    dirty.pointer.insert(dirty.pointer.begin() + 1, { 1, kNaN, 0 });
    dirty.pointer.push_back({ kInf, 0, 0 });
    dirty.actionPoints.push_back({ 6, 0, kInf });
    dirty.activity.push_back(kNaN);
    EXPECT_EQ(AutoEdit::make(dirty), AutoEdit::make(clean));
}

TEST(AutoEdit, DeadAirOfAtLeastOnePointSixSecondsIsSpedUp)
{
    // Clicks at 0.2 s and 11 s fix the trim at (0, 12.1); the pointer stops at
    // 2.0 s and is idle from the tick at 2.1 s (tick 252).
    struct Case {
        double moveAgainAt;
        int firstMovingTick; // 0: no skip expected
    };
    const Case cases[] = {
        { 3.6, 0 }, // a run of 181 ticks
        { 3.69, 0 }, // 191 ticks, just short of 1.6 s
        { 3.695, 444 }, // exactly 1.6 s
        { 8.0, 961 },
    };
    for (const auto& c : cases) {
        Performance p = performance(20);
        p.pointer = racingWithPause(2.0, c.moveAgainAt, 20);
        click(p, 0.2, 0, 500);
        click(p, 11, p.pointer.back().x, 500);
        const auto result = AutoEdit::make(p);
        expectTrim(result.trim, 0, 12.1);
        if (c.firstMovingTick == 0) {
            EXPECT_TRUE(result.skips.empty()) << c.moveAgainAt;
            continue;
        }
        ASSERT_EQ(result.skips.size(), 1u) << c.moveAgainAt;
        const auto& skip = result.skips[0];
        EXPECT_NEAR(skip.start, 2.1 + 0.3, 1e-9);
        EXPECT_NEAR(skip.end, c.firstMovingTick / 120.0 - 0.3, 1e-9);
        EXPECT_NEAR(skip.end - skip.start, (c.firstMovingTick - 252) / 120.0 - 0.6, 1e-9);
        EXPECT_EQ(skip.speed, 4);
    }
}

TEST(AutoEdit, ClickSplitsDeadAirAndItsZoomStopsAtTheNextSkip)
{
    Performance p = performance(20);
    p.pointer = racingWithPause(2.0, 9.0, 20);
    click(p, 0.2, 0, 500);
    click(p, 5.0, 12000, 500); // busy from 4.5 to 5.5 s
    click(p, 11, p.pointer.back().x, 500);
    const auto result = AutoEdit::make(p);
    ASSERT_EQ(result.skips.size(), 2u);
    EXPECT_NEAR(result.skips[0].start, 2.4, 1e-9);
    EXPECT_NEAR(result.skips[0].end, 541 / 120.0 - 0.3, 1e-9); // 4.5 itself is not busy
    EXPECT_NEAR(result.skips[1].start, 5.8, 1e-9); // nor is 5.5
    EXPECT_NEAR(result.skips[1].end, 1081 / 120.0 - 0.3, 1e-9);

    ASSERT_EQ(result.zooms.size(), 3u);
    expectZoom(result.zooms[1], 4.45, 5.8, 2.4, 12000, 500);
}

TEST(AutoEdit, SpeechIsBusyTimeThatSplitsDeadAirAndCanOpenTheTrim)
{
    // Still from 2.0 s to 9.0 s; speech from 5.02 s to 6.02 s is busy from 4.72
    // to 6.32 s, so the still stretch is idle on both sides of it only.
    Performance p = performance(20);
    p.pointer = racingWithPause(2.0, 9.0, 20);
    click(p, 0.2, 0, 500);
    click(p, 11, p.pointer.back().x, 500);
    p.speech = { { 5.02, 6.02 } };
    const auto result = AutoEdit::make(p);
    expectTrim(result.trim, 0, 12.1);
    ASSERT_EQ(result.skips.size(), 2u);
    EXPECT_NEAR(result.skips[0].start, 2.4, 1e-9);
    EXPECT_NEAR(result.skips[0].end, 567 / 120.0 - 0.3, 1e-9); // the first tick after 4.72 s
    EXPECT_NEAR(result.skips[1].start, 759 / 120.0 + 0.3, 1e-9); // the first tick after 6.32 s
    EXPECT_NEAR(result.skips[1].end, 1081 / 120.0 - 0.3, 1e-9);

    // Speech before any move or click opens the kept part; with no click or
    // key the end stays at the duration.
    Performance spoken = performance(20);
    spoken.pointer = { { 0, 500, 500 }, { 8, 600, 500 }, { 20, 600, 500 } };
    spoken.speech = { { 4, 6 } };
    expectTrim(AutoEdit::make(spoken).trim, 3.65, 20);
}

TEST(AutoEdit, ClicksGroupByTimeAndDistanceFromTheCentroid)
{
    struct Case {
        const char* what;
        std::vector<std::tuple<double, double>> clicks; // time, x
        size_t zooms;
    };
    const Case cases[] = {
        { "2.0 s and 700 points apart", { { 5, 0 }, { 7, 700 } }, 2 },
        { "2.0 s and 100 points apart", { { 5, 0 }, { 7, 100 } }, 1 },
        { "2.39 s apart", { { 5, 0 }, { 7.39, 100 } }, 1 },
        { "2.4 s apart", { { 5, 0 }, { 7.4, 100 } }, 2 },
        { "639 points from the centroid", { { 5, 0 }, { 6, 639 } }, 1 },
        { "640 points from the centroid", { { 5, 0 }, { 6, 640 } }, 2 },
        { "near the last click but far from the centroid", { { 5, 0 }, { 6, 600 }, { 7, 1200 } }, 2 },
    };
    for (const auto& c : cases) {
        Performance p = performance(30, Subject::screen, { 4000, 4000 });
        for (auto [t, x] : c.clicks)
            click(p, t, x, 0);
        EXPECT_EQ(AutoEdit::make(p).zooms.size(), c.zooms) << c.what;
    }

    // One group: centred on its bounding box, from its first to its last click
    // (the start held at the trim, which opens 0.35 s before the first click).
    Performance one = performance(30, Subject::screen, { 4000, 4000 });
    click(one, 5, 0, 0);
    click(one, 6, 300, 100);
    click(one, 7, 100, 50);
    const auto zooms = AutoEdit::make(one).zooms;
    ASSERT_EQ(zooms.size(), 1u);
    expectZoom(zooms[0], 4.65, 7.95, 2.4, 150, 50);

    // Far apart but close in time: the zooms overlap and stay as they are.
    Performance apart = performance(30);
    click(apart, 5, 0, 0);
    click(apart, 5.5, 1000, 0);
    const auto overlapping = AutoEdit::make(apart).zooms;
    ASSERT_EQ(overlapping.size(), 2u);
    expectZoom(overlapping[0], 4.65, 6.05, 2.4, 0, 0);
    expectZoom(overlapping[1], 4.95, 6.55, 2.4, 1000, 0);
}

TEST(AutoEdit, ZoomLevelFollowsHowMuchTheGroupNeeds)
{
    // On a 1000 x 1000 picture a column of clicks dy points tall has the fit
    // 1000 / (dy + 270).
    struct Case {
        double fit;
        double screen;
        double phone;
    };
    const Case cases[] = {
        { 1000.0 / 270, 2.4, 1.4 }, // a single point: 3.7
        { 2.41, 2.4, 1.4 },
        { 2.39, 1.8, 1.4 },
        { 2.0, 1.8, 1.4 },
        { 1.79, 1.4, 1.4 },
        { 1.27, 1.4, 1.2 },
        { 1.21, 1.4, 1.2 },
        { 1.0, 1.4, 1.15 },
        { 0.9, 1.4, 1.15 },
    };
    for (const auto& c : cases) {
        const double dy = 1000 / c.fit - 270;
        for (auto [subject, level] :
            { std::pair { Subject::screen, c.screen }, std::pair { Subject::phone, c.phone } }) {
            Performance p = performance(30, subject);
            for (int i = 0; i < 4; ++i)
                click(p, 5 + 0.1 * i, 500, dy * i / 3);
            const auto zooms = AutoEdit::make(p).zooms;
            ASSERT_EQ(zooms.size(), 1u) << c.fit;
            EXPECT_DOUBLE_EQ(zooms[0].level, level) << c.fit << " " << AutoEdit::rawValue(subject).toStdString();
        }
    }

    // An unknown picture size cannot be fitted.
    for (auto [subject, level] : { std::pair { Subject::window, 1.4 }, std::pair { Subject::phone, 1.15 } }) {
        Performance p = performance(30, subject, { 0, 0 });
        click(p, 5, 10, 10);
        EXPECT_DOUBLE_EQ(AutoEdit::make(p).zooms.at(0).level, level);
    }
}

TEST(AutoEdit, SpeedLabels)
{
    const std::pair<double, const char*> cases[] = { { 4, "4×" }, { 2, "2×" }, { 2.5, "2.5×" }, { 1.5, "1.5×" },
        { 1.25, "1.2×" }, { 16, "16×" }, { 0.5, "0.5×" } };
    for (auto [speed, label] : cases)
        EXPECT_EQ(AutoEdit::speedLabel(speed), QString::fromUtf8(label)) << speed;
}

TEST(AutoEdit, SummaryNamesWhatWasDone)
{
    const AutoEdit::Zoom zoom { 1, 3, 2.4, 0, 0 };
    struct Case {
        AutoEdit::Result result;
        bool deadAir;
        bool smoothed;
        const char* line;
    };
    const Case cases[] = {
        { { {}, {}, { 0, 10 } }, true, false, "Nothing needed editing" },
        { { {}, {}, { 0, 10 } }, true, true, "Already edited · cursor smoothed" },
        { { {}, { zoom }, { 0, 10 } }, true, false, "Already edited · 1 zoom where you clicked" },
        { { {}, { zoom, zoom, zoom }, { 0, 10 } }, true, false, "Already edited · 3 zooms where you clicked" },
        { { { { 2, 5, 4 }, { 6, 8, 2.5 } }, {}, { 0, 10 } }, true, false, "Already edited · dead air 4× faster" },
        { { { { 2, 5, 4 } }, {}, { 0, 10 } }, false, false, "Nothing needed editing" },
        // 0.3 s trimmed in all is not worth a mention; more is.
        { { {}, {}, { 0.1, 9.8 } }, true, false, "Nothing needed editing" },
        { { {}, {}, { 0.3, 10 } }, true, false, "Nothing needed editing" },
        { { {}, {}, { 0.2, 9.85 } }, true, false, "Already edited · ends trimmed" },
        { { {}, {}, { 0, 9.6 } }, true, false, "Already edited · ends trimmed" },
        { { { { 2, 5, 4 } }, { zoom, zoom }, { 1, 9 } }, true, true,
            "Already edited · 2 zooms where you clicked · dead air 4× faster · ends trimmed · cursor smoothed" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoEdit::summary(c.result, 10, c.deadAir, c.smoothed), QString::fromUtf8(c.line)) << c.line;
}
