#include "edit/KivoDocument.h"

#include "support/TestSupport.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

namespace
{

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const QUuid kC1 = QUuid::fromString(QStringLiteral("C1000000-0000-4000-8000-000000000001"));
const QUuid kC2 = QUuid::fromString(QStringLiteral("C2000000-0000-4000-8000-000000000002"));
const QUuid kC3 = QUuid::fromString(QStringLiteral("C3000000-0000-4000-8000-000000000003"));
const QUuid kZoom = QUuid::fromString(QStringLiteral("A0000000-0000-4000-8000-00000000000A"));
const QUuid kMask = QUuid::fromString(QStringLiteral("B0000000-0000-4000-8000-00000000000B"));
const QUuid kVoice = QUuid::fromString(QStringLiteral("D0000000-0000-4000-8000-00000000000D"));

std::vector<KivoClip> clips(std::initializer_list<std::pair<double, double>> spans)
{
    const QUuid ids[] = { kC1, kC2, kC3 };
    std::vector<KivoClip> out;
    int i = 0;
    for (const auto& [s, e] : spans)
        out.push_back(KivoClip { ids[i++], s, e });
    return out;
}

// A document over edits already in hand: opened beside a movie with no edits file.
std::unique_ptr<KivoDocument> document(const KivoEdits& edits, double duration = 10, bool isPhone = false)
{
    const QString movie = kivo::test::freshFolder() + QStringLiteral("/Talk.mov");
    auto result = KivoDocument::open(movie, duration, isPhone, [&] { return edits; });
    return std::move(result.document());
}

std::unique_ptr<KivoDocument> withPlan(const EditPlan& plan, double duration = 10)
{
    KivoEdits e;
    e.plan = plan;
    return document(e, duration);
}

EditPlan withClips(std::initializer_list<std::pair<double, double>> spans)
{
    EditPlan plan;
    plan.clips = clips(spans);
    return plan;
}

ZoomBlock zoomAt(double start, double end)
{
    ZoomBlock z;
    z.id = kZoom;
    z.start = start;
    z.end = end;
    z.centerX = 0.2;
    z.centerY = 0.3;
    z.scale = 2.4;
    z.origin = ZoomBlock::Origin::clickCluster(2);
    return z;
}

MaskRegion maskAt(double x, double y, double w, double h)
{
    MaskRegion m;
    m.id = kMask;
    m.x = x;
    m.y = y;
    m.w = w;
    m.h = h;
    m.start = 1;
    m.end = 2;
    return m;
}

SkipDecision skipAt(double start, double end, bool keep = false)
{
    SkipDecision s;
    s.span = IdleSpan { start, end };
    s.keep = keep;
    s.rate = 4;
    return s;
}

std::vector<std::pair<double, double>> spansOf(const std::vector<KivoClip>& list)
{
    std::vector<std::pair<double, double>> out;
    for (const auto& c : list)
        out.emplace_back(c.start, c.end);
    return out;
}

} // namespace

TEST(DocumentEdits, SpansAreClampedAndKeepTheirMinimumLength)
{
    struct Case {
        double a, b, start, end;
    };
    const Case cases[] = {
        { 9.9, 9.95, 9.7, 10 },
        { 2, 2.1, 2, 2.3 },
        { -1, kNaN, 0, 0.3 },
        { 3, 7, 3, 7 },
        { kInf, 12, 0, 10 },
        { 6, 1, 6, 6.3 },
    };
    for (const Case& c : cases) {
        EditPlan plan;
        plan.zooms = { zoomAt(1, 2) };
        auto doc = withPlan(plan);
        doc->setZoomSpan(kZoom, c.a, c.b);
        EXPECT_DOUBLE_EQ(doc->zoom(kZoom)->start, c.start) << c.a << " " << c.b;
        EXPECT_DOUBLE_EQ(doc->zoom(kZoom)->end, c.end) << c.a << " " << c.b;
    }
    // On a recording shorter than the minimum the span is the whole recording.
    EditPlan plan;
    plan.zooms = { zoomAt(0, 0.1) };
    auto shortDoc = withPlan(plan, 0.2);
    shortDoc->setZoomSpan(kZoom, 0.1, 0.15);
    EXPECT_EQ(shortDoc->zoom(kZoom)->start, 0);
    EXPECT_EQ(shortDoc->zoom(kZoom)->end, 0.2);
}

TEST(DocumentEdits, TrimsWithoutAClipList)
{
    struct Case {
        const char* what;
        std::optional<double> trimIn, trimOut;
        bool in; // setTrimIn, else setTrimOut
        double t;
        std::optional<double> storedIn, storedOut;
    };
    const Case cases[] = {
        { "trim in at 0 removes it", 2.0, std::nullopt, true, 0, std::nullopt, std::nullopt },
        { "trim in near the end keeps 0.5 s", std::nullopt, std::nullopt, true, 9.8, 9.5, std::nullopt },
        { "trim in below the trim out", std::nullopt, 4.0, true, 3.9, 3.5, 4.0 },
        { "trim in of NaN is 0", 2.0, std::nullopt, true, kNaN, std::nullopt, std::nullopt },
        { "trim in a hair after the start", std::nullopt, std::nullopt, true, 1e-7, std::nullopt, std::nullopt },
        { "trim out near the start keeps 0.5 s", std::nullopt, std::nullopt, false, 0.2, std::nullopt, 0.5 },
        { "trim out at the end removes it", std::nullopt, 6.0, false, 10, std::nullopt, std::nullopt },
        { "trim out past the end removes it", std::nullopt, 6.0, false, 42, std::nullopt, std::nullopt },
        { "trim out above the trim in", 3.0, std::nullopt, false, 3.1, 3.0, 3.5 },
        { "trim out plain", std::nullopt, std::nullopt, false, 7.25, std::nullopt, 7.25 },
    };
    for (const Case& c : cases) {
        EditPlan plan;
        plan.trimIn = c.trimIn;
        plan.trimOut = c.trimOut;
        auto doc = withPlan(plan);
        if (c.in)
            doc->setTrimIn(c.t);
        else
            doc->setTrimOut(c.t);
        EXPECT_EQ(doc->edits().plan.trimIn, c.storedIn) << c.what;
        EXPECT_EQ(doc->edits().plan.trimOut, c.storedOut) << c.what;
        EXPECT_FALSE(doc->edits().plan.clips) << c.what;
    }
}

TEST(DocumentEdits, TrimRangeFollowsClipsOrTrims)
{
    EditPlan trims;
    trims.trimIn = 2;
    trims.trimOut = 1; // below the trim in: the range is empty, not reversed
    EXPECT_EQ(withPlan(trims)->trimRange(), (RawRange { 2, 2 }));
    EditPlan none;
    EXPECT_EQ(withPlan(none)->trimRange(), (RawRange { 0, 10 }));
    EXPECT_EQ(withPlan(withClips({ { 6, 8 }, { 1, 3 } }))->trimRange(), (RawRange { 1, 8 }));
    EditPlan empty;
    empty.clips = std::vector<KivoClip> {};
    EXPECT_EQ(withPlan(empty)->trimRange(), (RawRange { 0, 0 }));
}

TEST(DocumentEdits, TrimsWithClipsMoveTheOuterClipEnds)
{
    auto doc = withPlan(withClips({ { 1, 3 }, { 5, 8 } }));
    doc->setTrimIn(0.2);
    doc->setTrimOut(9.5);
    EXPECT_EQ(spansOf(*doc->edits().plan.clips), (std::vector<std::pair<double, double>> { { 0.2, 3 }, { 5, 9.5 } }));
    // The older fields follow the clips.
    EXPECT_EQ(doc->edits().plan.trimIn, 0.2);
    EXPECT_EQ(doc->edits().plan.trimOut, 9.5);
    ASSERT_EQ(doc->edits().plan.cuts.size(), 1u);
    EXPECT_EQ(doc->edits().plan.cuts[0].start, 3);
    EXPECT_EQ(doc->edits().plan.cuts[0].end, 5);
}

TEST(DocumentEdits, ClipEndsStopAtTheirNeighboursAndKeepAMinimumLength)
{
    struct Case {
        const char* what;
        bool start;
        QUuid id;
        double t;
        std::vector<std::pair<double, double>> expected;
    };
    const Case cases[] = {
        { "start into the previous clip stops at its end", true, kC2, 2, { { 1, 3 }, { 3, 8 } } },
        { "start past the end keeps 0.3 s", true, kC2, 9, { { 1, 3 }, { 7.7, 8 } } },
        { "end into the next clip stops at its start", false, kC1, 6, { { 1, 5 }, { 5, 8 } } },
        { "end before the start keeps 0.3 s", false, kC1, 0, { { 1, 1.3 }, { 5, 8 } } },
        { "last end runs to the recording's end", false, kC2, 20, { { 1, 3 }, { 5, 10 } } },
        { "unknown id", true, kC3, 2, { { 1, 3 }, { 5, 8 } } },
        { "not finite", true, kC2, kNaN, { { 1, 3 }, { 5, 8 } } },
    };
    for (const Case& c : cases) {
        auto doc = withPlan(withClips({ { 1, 3 }, { 5, 8 } }));
        if (c.start)
            doc->setClipStart(c.id, c.t);
        else
            doc->setClipEnd(c.id, c.t);
        EXPECT_EQ(spansOf(*doc->edits().plan.clips), c.expected) << c.what;
    }
}

TEST(DocumentEdits, SplittingAClip)
{
    const QString onto = QStringLiteral("Move the playhead onto a clip to cut it there.");
    const QString away = QStringLiteral("Move the playhead away from the clip's ends to cut there.");
    struct Case {
        double at;
        std::optional<QString> refusal;
    };
    const Case cases[] = {
        { 1.2, away },
        { 2.8, away },
        { 4, onto },
        { 8, onto },
        { kNaN, onto },
        { -1, onto },
        { 1.5, std::nullopt },
        { 7.5, std::nullopt },
    };
    for (const Case& c : cases) {
        auto doc = withPlan(withClips({ { 1, 3 }, { 5, 8 } }));
        const KivoDocument::SplitResult result = doc->splitClip(c.at);
        if (c.refusal) {
            EXPECT_EQ(result, KivoDocument::SplitResult::refused(*c.refusal)) << c.at;
            EXPECT_FALSE(doc->canUndo()) << c.at;
            continue;
        }
        ASSERT_EQ(result.kind(), KivoDocument::SplitResult::Kind::split) << c.at;
        const auto list = *doc->edits().plan.clips;
        ASSERT_EQ(list.size(), 3u);
        const auto right
            = std::find_if(list.begin(), list.end(), [&](const KivoClip& k) { return k.id == result.right(); });
        ASSERT_NE(right, list.end());
        EXPECT_EQ(right->start, c.at);
        EXPECT_EQ(right->end, c.at < 5 ? 3 : 8); // the new right-hand clip keeps the old end
        EXPECT_EQ((right - 1)->end, c.at);
        EXPECT_EQ(doc->edits().plan.splits, std::vector<double> { c.at });
    }
}

TEST(DocumentEdits, SplittingAKivoWithoutClipsMakesItsClipList)
{
    EditPlan plan;
    plan.trimIn = 1;
    auto doc = withPlan(plan);
    const KivoDocument::SplitResult result = doc->splitClip(4);
    ASSERT_EQ(result.kind(), KivoDocument::SplitResult::Kind::split);
    EXPECT_EQ(spansOf(*doc->edits().plan.clips), (std::vector<std::pair<double, double>> { { 1, 4 }, { 4, 10 } }));
    EXPECT_EQ(doc->clip(result.right())->start, 4);
}

TEST(DocumentEdits, MovingAndDeletingClips)
{
    struct Move {
        qsizetype position;
        std::vector<QUuid> order;
    };
    const Move moves[] = {
        { -5, { kC3, kC1, kC2 } },
        { 99, { kC1, kC2, kC3 } },
        { 1, { kC1, kC3, kC2 } },
        { 0, { kC3, kC1, kC2 } },
    };
    for (const Move& m : moves) {
        auto doc = withPlan(withClips({ { 0, 2 }, { 3, 5 }, { 6, 8 } }));
        doc->moveClip(kC3, m.position);
        std::vector<QUuid> order;
        for (const auto& c : *doc->edits().plan.clips)
            order.push_back(c.id);
        EXPECT_EQ(order, m.order) << m.position;
    }

    auto doc = withPlan(withClips({ { 0, 2 }, { 3, 5 } }));
    EXPECT_EQ(doc->deleteClip(QUuid::createUuid()), std::nullopt);
    EXPECT_FALSE(doc->canUndo());
    EXPECT_EQ(doc->deleteClip(kC1), std::nullopt);
    EXPECT_EQ(spansOf(*doc->edits().plan.clips), (std::vector<std::pair<double, double>> { { 3, 5 } }));
    EXPECT_EQ(
        doc->deleteClip(kC2), QStringLiteral("A kivo keeps at least one clip. Trim it with the yellow ends instead."));
    EXPECT_EQ(doc->edits().plan.clips->size(), 1u);
    doc->undo();
    EXPECT_EQ(doc->edits().plan.clips->size(), 2u);
    EXPECT_FALSE(doc->canUndo());
}

TEST(DocumentEdits, NewZoomsAndBlursArePlacedInsideTheClipUnderThePlayhead)
{
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> clipSpans;
        double at;
        double zoomStart, zoomEnd, blurEnd;
    };
    const Case cases[] = {
        { "near the end of a clip", { { 0, 5 }, { 6, 10 } }, 4.95, 4.6, 5, 5 },
        { "a short clip: 0.3 s past its end", { { 0, 4 }, { 5, 5.2 }, { 6, 10 } }, 5.1, 5, 5.3, 5.3 },
        { "the recording's last stretch", { { 0, 4 }, { 9.8, 10 } }, 9.9, 9.8, 10, 10 },
        { "plain", { { 0, 10 } }, 2, 2, 3.8, 4.6 },
        { "in a gap: the first clip", { { 1, 3 }, { 6, 10 } }, 4.5, 2.6, 3, 3 },
        { "not finite: the first clip's start", { { 1, 3 }, { 6, 10 } }, kNaN, 1, 2.8, 3 },
    };
    for (const Case& c : cases) {
        EditPlan plan;
        plan.clips = std::vector<KivoClip> {};
        for (const auto& [s, e] : c.clipSpans)
            plan.clips->push_back(KivoClip { QUuid::createUuid(), s, e });
        auto doc = withPlan(plan);
        const QUuid zoomId = doc->addZoom(c.at, QPointF(1.7, kNaN));
        const auto zoom = doc->zoom(zoomId);
        ASSERT_TRUE(zoom) << c.what;
        EXPECT_DOUBLE_EQ(zoom->start, c.zoomStart) << c.what;
        EXPECT_DOUBLE_EQ(zoom->end, c.zoomEnd) << c.what;
        EXPECT_EQ(zoom->centerX, 1) << c.what;
        EXPECT_EQ(zoom->centerY, 0.5) << c.what;
        EXPECT_EQ(zoom->scale, 1.8);
        EXPECT_EQ(zoom->origin, ZoomBlock::Origin::mark());
        EXPECT_FALSE(zoom->style);

        const auto blur = doc->blur(doc->addBlur(c.at));
        ASSERT_TRUE(blur) << c.what;
        EXPECT_DOUBLE_EQ(blur->start, c.zoomStart) << c.what;
        EXPECT_DOUBLE_EQ(blur->end, c.blurEnd) << c.what;
        EXPECT_EQ(blur->x, 19.0 / 33);
        EXPECT_EQ(blur->y, 236.0 / 825);
        EXPECT_EQ(blur->w, 5.0 / 22);
        EXPECT_EQ(blur->h, 14.0 / 165);
        EXPECT_EQ(blur->style, MaskRegion::Style::blur);
        EXPECT_EQ(doc->edits().plan.zooms.size(), 1u);
        EXPECT_EQ(doc->edits().plan.masks.size(), 1u);
    }
}

TEST(DocumentEdits, AimingMovingAndRemovingZooms)
{
    EditPlan plan;
    plan.zooms = { zoomAt(2, 4) };
    auto doc = withPlan(plan);
    int followed = 0;
    const auto follow = [&](double t) {
        ++followed;
        EXPECT_EQ(t, 6);
        return QPointF(-3, 0.9);
    };

    // An unaimed zoom's centre follows the pointer at its middle.
    doc->moveZoom(kZoom, 5, follow);
    EXPECT_EQ(doc->zoom(kZoom)->start, 5);
    EXPECT_EQ(doc->zoom(kZoom)->end, 7);
    EXPECT_EQ(doc->zoom(kZoom)->centerX, 0);
    EXPECT_EQ(doc->zoom(kZoom)->centerY, 0.9);
    EXPECT_EQ(followed, 1);

    // Moved past the end it stops where it still fits; NaN keeps its start.
    doc->moveZoom(kZoom, 42);
    EXPECT_EQ(doc->zoom(kZoom)->start, 8);
    doc->moveZoom(kZoom, kNaN);
    EXPECT_EQ(doc->zoom(kZoom)->start, 8);

    struct Aim {
        double x, y, storedX, storedY;
    };
    for (const Aim& a : { Aim { 1.7, 0.25, 1, 0.25 }, Aim { kNaN, -1, 0.5, 0 } }) {
        doc->aimZoom(kZoom, a.x, a.y);
        EXPECT_EQ(doc->zoom(kZoom)->centerX, a.storedX);
        EXPECT_EQ(doc->zoom(kZoom)->centerY, a.storedY);
    }
    EXPECT_EQ(doc->edits().aimedZooms, QSet<QUuid> { kZoom });

    // An aimed zoom keeps the centre the person chose.
    doc->moveZoom(kZoom, 1, follow);
    EXPECT_EQ(followed, 1);
    EXPECT_EQ(doc->zoom(kZoom)->centerX, 0.5);
    EXPECT_EQ(doc->zoom(kZoom)->start, 1);

    for (const auto& [level, scale] :
        { std::pair { ZoomLevel::subtle, 1.4 }, { ZoomLevel::standard, 1.8 }, { ZoomLevel::close, 2.4 } }) {
        doc->setZoomLevel(kZoom, level);
        EXPECT_EQ(doc->zoom(kZoom)->scale, scale);
    }

    // Unknown ids change nothing and aim nothing.
    const bool before = doc->canUndo();
    const KivoEdits edits = doc->edits();
    const QUuid stranger = QUuid::createUuid();
    doc->aimZoom(stranger, 0.1, 0.1);
    doc->moveZoom(stranger, 3, follow);
    doc->setZoomLevel(stranger, ZoomLevel::subtle);
    doc->setZoomSpan(stranger, 1, 2);
    EXPECT_EQ(doc->edits(), edits);
    EXPECT_EQ(doc->canUndo(), before);

    doc->removeZoom(kZoom);
    EXPECT_TRUE(doc->edits().plan.zooms.empty());
    EXPECT_TRUE(doc->edits().aimedZooms.isEmpty());
}

TEST(DocumentEdits, SkipsAreFoundByTheirIdAndFollowTheirStart)
{
    EditPlan plan;
    plan.skips = { skipAt(1.5, 3), skipAt(kInf, kInf), skipAt(5, 6, true) };
    auto doc = withPlan(plan);

    EXPECT_TRUE(doc->skip(QStringLiteral("skip-1500")));
    EXPECT_TRUE(doc->skip(QStringLiteral("skip-5000")));
    // A start without a 64-bit millisecond value has no id.
    EXPECT_FALSE(doc->skip(plan.skips[1].id()));
    EXPECT_FALSE(doc->skip(QStringLiteral("skip-")));

    struct Speed {
        PauseSpeed speed;
        bool keep;
        double rate;
    };
    for (const Speed& s : { Speed { PauseSpeed::x2, false, 2 }, Speed { PauseSpeed::fullSpeed, true, 2 },
             Speed { PauseSpeed::x8, false, 8 }, Speed { PauseSpeed::x4, false, 4 } }) {
        doc->setPauseSpeed(QStringLiteral("skip-1500"), s.speed);
        EXPECT_EQ(doc->skip(QStringLiteral("skip-1500"))->keep, s.keep);
        EXPECT_EQ(doc->skip(QStringLiteral("skip-1500"))->rate, s.rate);
    }

    EXPECT_EQ(doc->setPauseSpan(QStringLiteral("skip-1500"), 2.0, 3.5), QStringLiteral("skip-2000"));
    EXPECT_FALSE(doc->skip(QStringLiteral("skip-1500")));
    EXPECT_EQ(doc->skip(QStringLiteral("skip-2000"))->span, (IdleSpan { 2, 3.5 }));
    EXPECT_EQ(doc->setPauseSpan(QStringLiteral("skip-1500"), 4, 5), std::nullopt);
    EXPECT_EQ(doc->setPauseSpan(QStringLiteral("skip-2000"), 9.95, 9.99), QStringLiteral("skip-9700"));
    EXPECT_EQ(doc->edits().plan.skips.size(), 3u);
}

TEST(DocumentEdits, BlursMoveAndResizeInsideThePicture)
{
    struct Case {
        const char* what;
        MaskRegion region;
        bool move;
        double a, b;
        double x, y, w, h;
    };
    const Case cases[] = {
        { "move past the left edge", maskAt(0.3, 0.3, 0.2, 0.1), true, -0.5, 0.4, -0.1, 0.4, 0.2, 0.1 },
        { "move past the bottom edge", maskAt(0.3, 0.3, 0.2, 0.1), true, 0.5, 2, 0.5, 0.95, 0.2, 0.1 },
        { "move with NaN keeps that coordinate", maskAt(0.3, 0.3, 0.2, 0.1), true, kNaN, 0.6, 0.3, 0.6, 0.2, 0.1 },
        { "resize past the right edge", maskAt(0.5, 0.3, 0.2, 0.1), false, 0.8, 0.2, 0.5, 0.3, 0.5, 0.2 },
        { "resize below the minimum", maskAt(0.5, 0.3, 0.2, 0.1), false, 0.001, -1, 0.5, 0.3, 0.02, 0.02 },
        { "resize at the far edge keeps the minimum", maskAt(1, 0.3, 0.2, 0.1), false, 0.5, kInf, 1, 0.3, 0.02, 0.1 },
    };
    for (const Case& c : cases) {
        EditPlan plan;
        plan.masks = { c.region };
        auto doc = withPlan(plan);
        if (c.move)
            doc->moveBlur(kMask, c.a, c.b);
        else
            doc->resizeBlur(kMask, c.a, c.b);
        const auto m = doc->blur(kMask);
        EXPECT_DOUBLE_EQ(m->x, c.x) << c.what;
        EXPECT_DOUBLE_EQ(m->y, c.y) << c.what;
        EXPECT_DOUBLE_EQ(m->w, c.w) << c.what;
        EXPECT_DOUBLE_EQ(m->h, c.h) << c.what;
    }

    EditPlan plan;
    plan.masks = { maskAt(0.1, 0.1, 0.2, 0.2), maskAt(0.5, 0.5, 0.2, 0.2) };
    auto doc = withPlan(plan);
    doc->setBlurSpan(kMask, 9.9, 9.95);
    EXPECT_DOUBLE_EQ(doc->blur(kMask)->start, 9.7);
    EXPECT_EQ(doc->blur(kMask)->end, 10);
    EXPECT_EQ(doc->edits().plan.masks[1].start, 1); // only the first with the id
    doc->removeBlur(kMask);
    EXPECT_TRUE(doc->edits().plan.masks.empty()); // every region with the id
}

TEST(DocumentEdits, VoiceoversAreAddedOnlyWhenUsableAndMovedWithinTheRecording)
{
    auto doc = withPlan(EditPlan {});
    Voiceover v { kVoice, 1, 8, QStringLiteral("Talk.voiceover.caf"), 0.3 };
    EXPECT_FALSE(doc->addVoiceover(Voiceover { kVoice, 1, 0, v.file, 0.3 }));
    EXPECT_FALSE(doc->addVoiceover(Voiceover { kVoice, 1, 2, QStringLiteral(" a.caf"), 0.3 }));
    EXPECT_FALSE(doc->canUndo());
    ASSERT_TRUE(doc->addVoiceover(v));

    struct Case {
        double duration, to, start;
    };
    for (const Case& c :
        { Case { 8, 7, 2 }, Case { 8, -3, 0 }, Case { 8, kNaN, 0 }, Case { 14, 5, 0 }, Case { 2, 7, 7 } }) {
        auto d = withPlan(EditPlan {});
        ASSERT_TRUE(d->addVoiceover(Voiceover { kVoice, 1, c.duration, v.file, 0.3 }));
        d->moveVoiceover(kVoice, c.to);
        EXPECT_EQ(d->edits().voiceovers[0].start, c.start) << c.duration << " " << c.to;
    }

    ASSERT_TRUE(doc->addVoiceover(v));
    doc->removeVoiceover(kVoice);
    EXPECT_TRUE(doc->edits().voiceovers.isEmpty());
}

TEST(DocumentEdits, LookShapeAndCaptions)
{
    const QString refusal = QStringLiteral("The device frame is for kivos recorded from a capture device. This kivo "
                                           "came from your computer, so it keeps its shape.");
    KivoEdits edits;
    edits.look = KivoLook::standard;
    auto doc = document(edits);
    EXPECT_EQ(doc->setShape(KivoLook::Shape::iPhone), refusal);
    EXPECT_FALSE(doc->canUndo());
    EXPECT_FALSE(doc->isDirty());
    EXPECT_EQ(doc->setShape(KivoLook::Shape::square), std::nullopt);
    EXPECT_EQ(doc->edits().look.shape, KivoLook::Shape::square);

    // The look panel cannot turn on captions without a captions file, nor the phone frame here.
    doc->setLook([](KivoLook& look) {
        look.captions = true;
        look.shape = KivoLook::Shape::iPhone;
        look.backdrop = KivoLook::Backdrop::ember;
    });
    EXPECT_FALSE(doc->edits().look.captions);
    EXPECT_EQ(doc->edits().look.shape, KivoLook::Shape::square);
    EXPECT_EQ(doc->edits().look.backdrop, KivoLook::Backdrop::ember);

    doc->setCaptionsFile(QStringLiteral("Talk.captions.json"));
    doc->setLook([](KivoLook& look) { look.captions = true; });
    EXPECT_TRUE(doc->edits().look.captions);
    doc->setCaptionsFile(std::nullopt);
    EXPECT_FALSE(doc->edits().captionsFile);
    EXPECT_FALSE(doc->edits().look.captions);
    doc->undo(); // one step brings back both
    EXPECT_TRUE(doc->edits().look.captions);
    EXPECT_EQ(doc->edits().captionsFile, QStringLiteral("Talk.captions.json"));

    // A saved look is taken whole, fitted to this kivo.
    KivoLook saved = KivoLook::standard;
    saved.shape = KivoLook::Shape::iPhone;
    saved.backdrop = KivoLook::Backdrop::paper;
    saved.captions = true;
    doc->applyLook(saved);
    EXPECT_EQ(doc->edits().look.shape, KivoLook::Shape::landscape);
    EXPECT_EQ(doc->edits().look.backdrop, KivoLook::Backdrop::paper);
    EXPECT_TRUE(doc->edits().look.captions);

    // A phone kivo keeps its own shape when a saved look is applied.
    KivoEdits phoneEdits;
    phoneEdits.look = KivoLook::standard;
    phoneEdits.look.shape = KivoLook::Shape::iPhone;
    auto phone = document(phoneEdits, 10, /*isPhone*/ true);
    saved.shape = KivoLook::Shape::vertical;
    phone->applyLook(saved);
    EXPECT_EQ(phone->edits().look.shape, KivoLook::Shape::iPhone);
    EXPECT_FALSE(phone->edits().look.captions);
    EXPECT_EQ(phone->setShape(KivoLook::Shape::square), std::nullopt);
    EXPECT_EQ(phone->setShape(KivoLook::Shape::iPhone), std::nullopt);
    EXPECT_EQ(phone->edits().look.shape, KivoLook::Shape::iPhone);
}
