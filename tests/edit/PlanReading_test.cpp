#include "edit/EditPlan.h"
#include "edit/PlanNotice.h"

#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <functional>
#include <latch>
#include <thread>

namespace
{

const QString kFile = QStringLiteral("Kivo 1.edits.json");

const QString kReapply = QStringLiteral("re-apply your edits in the editor to rewrite the file.");
const QString kAutoZooms = QStringLiteral("Auto zooms are detected by Kivo rather than authored, so they are not lost "
                                          "work in themselves; any tuning you gave them by hand went with them.");

QString tolerance(const QString& source, const QString& fields, const QString& closing)
{
    return QStringLiteral("Kivo: ") + source + QStringLiteral(": ") + fields
        + QStringLiteral(" could not be read and were left out. The rest of the edit was kept; ") + closing;
}

QJsonObject parse(const char* json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << json;
    return document.object();
}

QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

// Each damaged plan object, the exact lines its reading writes, and what survives.
struct DamagedPlan {
    const char* name;
    const char* json;
    QStringList lines;
    std::function<void(const EditPlan&)> survives;
};

TEST(PlanReading, DamagedPlansKeepWhatCanBeReadAndSayWhatWasLeftOut)
{
    const DamagedPlan cases[] = {
        { "empty lists only", R"({"zooms": [], "skips": []})", {},
            [](const EditPlan& p) { EXPECT_EQ(p, EditPlan {}); } },
        { "no keys at all", "{}",
            { tolerance(kFile, "zooms (missing), skips (missing)",
                "Auto zooms and Idle skips are detected by Kivo rather than authored, so they are not lost "
                "work in themselves; any tuning you gave them by hand went with them.") },
            [](const EditPlan& p) { EXPECT_EQ(p, EditPlan {}); } },
        { "null lists read as missing",
            R"({"zooms": null, "skips": [], "masks": null, "cuts": null, "splits": null, "taps": null})",
            { tolerance(kFile, "zooms (missing)", kAutoZooms) }, [](const EditPlan& p) { EXPECT_EQ(p, EditPlan {}); } },
        { "a text where a number belongs",
            R"({"zooms": [], "skips": [], "cameraX": "left", "cameraY": 0.25, "trimIn": 2})",
            { tolerance(kFile, "cameraX", kReapply) },
            [](const EditPlan& p) {
                EXPECT_EQ(p.cameraX, std::nullopt);
                EXPECT_EQ(p.cameraY, 0.25);
                EXPECT_EQ(p.trimIn, 2.0);
            } },
        { "second and fourth cut without an end",
            R"({"zooms": [], "skips": [], "cuts": [
              {"id": "0F0F0F0F-0000-4000-8000-000000000001", "start": 1, "end": 2},
              {"start": 3},
              {"id": "0f0f0f0f-0000-4000-8000-000000000003", "start": 4, "end": 5},
              {"start": 6, "end": null},
              {"id": "0F0F0F0F-0000-4000-8000-000000000005", "start": 7, "end": 8}]})",
            { QStringLiteral("Kivo: Kivo 1.edits.json: 2 cuts are missing one of their times and were left out (cut 2, "
                             "cut 4). Every other edit was kept.") },
            [](const EditPlan& p) {
                ASSERT_EQ(p.cuts.size(), 3u);
                EXPECT_EQ(p.cuts[0].id, uuid("0F0F0F0F-0000-4000-8000-000000000001"));
                EXPECT_EQ(p.cuts[1].id, uuid("0F0F0F0F-0000-4000-8000-000000000003"));
                EXPECT_EQ(p.cuts[2].start, 7);
            } },
        { "seven cuts without a time",
            R"({"zooms": [], "skips": [], "cuts": [{"end": 1}, {"end": 2}, {"start": 1}, {}, {"start": "2", "end": 3},
              {"start": 1, "end": true}, {"end": 9}, {"start": 1, "end": 2}]})",
            { QStringLiteral("Kivo: Kivo 1.edits.json: 7 cuts are missing one of their times and were left out (cut 1, "
                             "cut 2, cut 3, cut 4, cut 5 and 2 more). Every other edit was kept.") },
            [](const EditPlan& p) { EXPECT_EQ(p.cuts.size(), 1u); } },
        { "one cut without a time", R"({"zooms": [], "skips": [], "cuts": [{"start": 1, "end": 2}, {"start": 3}]})",
            { QStringLiteral("Kivo: Kivo 1.edits.json: cut 2 is missing one of its times and was left out. Every other "
                             "edit was kept.") },
            [](const EditPlan& p) { EXPECT_EQ(p.cuts.size(), 1u); } },
        { "a dropped cut and an unreadable field: the cuts' line first",
            R"({"zooms": [], "skips": [], "cuts": [{"start": 3}], "taps": {}})",
            { QStringLiteral("Kivo: Kivo 1.edits.json: cut 1 is missing one of its times and was left out. Every other "
                             "edit was kept."),
                tolerance(kFile, "taps", kReapply) },
            [](const EditPlan& p) { EXPECT_TRUE(p.cuts.empty() && p.taps.empty()); } },
        { "a cut that is not an object loses the list",
            R"({"zooms": [], "skips": [], "cuts": [{"start": 1, "end": 2}, 5]})",
            { tolerance(kFile, "cuts", kReapply) }, [](const EditPlan& p) { EXPECT_TRUE(p.cuts.empty()); } },
        { "one mask without a style loses every mask",
            R"({"zooms": [], "skips": [], "masks": [
              {"id": "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE", "x": 0, "y": 0, "w": 1, "h": 1, "start": 0, "end": 1,
               "style": "blur"},
              {"id": "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEF", "x": 0, "y": 0, "w": 1, "h": 1, "start": 0, "end": 1}],
             "trimOut": 9})",
            { tolerance(kFile, "masks", kReapply) },
            [](const EditPlan& p) {
                EXPECT_TRUE(p.masks.empty());
                EXPECT_EQ(p.trimOut, 9.0);
            } },
        { "one skip with a wrong type loses every skip",
            R"({"zooms": [], "skips": [{"span": {"start": 1, "end": 2}}, {"span": {"start": 3, "end": 4}, "keep": "no"}]})",
            { tolerance(kFile, "skips",
                "Idle skips are detected by Kivo rather than authored, so they are not lost work in themselves; "
                "any tuning you gave them by hand went with them.") },
            [](const EditPlan& p) { EXPECT_TRUE(p.skips.empty()); } },
        { "a zoom without its scale, and bad cuts: authored sentence first",
            R"({"zooms": [{"id": "11111111-2222-4333-8444-555555555555", "start": 1, "end": 2, "centerX": 0.5,
              "centerY": 0.5, "origin": {"mark": {}}}], "skips": [], "cuts": "none"})",
            { tolerance(kFile, "zooms, cuts", kReapply + QLatin1Char(' ') + kAutoZooms) },
            [](const EditPlan& p) { EXPECT_TRUE(p.zooms.empty() && p.cuts.empty()); } },
        { "every optional value unreadable, in reading order",
            R"({"zooms": [], "skips": [], "taps": [1], "fadeOut": 2, "fadeIn": "x", "splits": ["1"],
              "cameraBorder": 1, "cameraMirror": "yes", "trimOut": "9", "trimIn": false, "cameraShape": 3,
              "cameraScale": [], "cameraY": {}, "cameraX": "a", "cameraCorner": 1, "masks": 1, "clips": 4})",
            { tolerance(kFile,
                "masks, cameraCorner, cameraX, cameraY, cameraScale, cameraShape, trimIn, trimOut, cameraMirror, "
                "cameraBorder, splits, fadeIn, fadeOut, taps, clips",
                kReapply) },
            [](const EditPlan& p) { EXPECT_EQ(p, EditPlan {}); } },
        { "a cut without an id keeps its times under a fresh id",
            R"({"zooms": [], "skips": [], "cuts": [{"start": 1, "end": 2, "id": "not-a-uuid"}, {"start": 3, "end": 4}]})",
            {},
            [](const EditPlan& p) {
                ASSERT_EQ(p.cuts.size(), 2u);
                EXPECT_FALSE(p.cuts[0].id.isNull());
                EXPECT_NE(p.cuts[0].id, p.cuts[1].id);
                EXPECT_EQ(p.cuts[1].start, 3);
            } },
        { "splits are kept positive and sorted", R"({"zooms": [], "skips": [], "splits": [3, -1, 0, 2]})", {},
            [](const EditPlan& p) {
                EXPECT_EQ(p.splits, (std::vector<double> { 2, 3 }));
            } },
        { "a tap before the start and an empty cut go without a word",
            R"({"zooms": [], "skips": [], "cuts": [{"start": 5, "end": 5}, {"start": 5, "end": 5.0000005}],
              "taps": [{"id": "12345678-9ABC-4DEF-8123-456789ABCDEF", "t": -0.5, "x": 0.5, "y": 0.5},
                       {"id": "12345678-9ABC-4DEF-8123-456789ABCDE0", "t": -0.0, "x": 0.5, "y": 0.5}]})",
            {},
            [](const EditPlan& p) {
                EXPECT_TRUE(p.cuts.empty());
                ASSERT_EQ(p.taps.size(), 1u);
                EXPECT_EQ(p.taps[0].t, 0);
            } },
        { "clips holding null", R"({"zooms": [], "skips": [], "clips": null})", { tolerance(kFile, "clips", kReapply) },
            [](const EditPlan& p) { EXPECT_EQ(p.clips, std::nullopt); } },
        { "clips without times are left out of the list",
            R"({"zooms": [], "skips": [], "clips": [{"start": 2}, {"id": "x", "start": 1, "end": 2}, {"start": 3,
              "end": 3.0000001}]})",
            {},
            [](const EditPlan& p) {
                ASSERT_TRUE(p.clips);
                ASSERT_EQ(p.clips->size(), 1u);
                EXPECT_EQ((*p.clips)[0].start, 1);
                EXPECT_EQ((*p.clips)[0].end, 2);
            } },
        { "element defaults: skip, transition and unknown keys",
            R"({"zooms": [], "skips": [{"span": {"start": 1, "end": 2, "why": 1}, "keep": null}],
              "fadeIn": {"kind": "wipe"}, "fadeOut": {"kind": 3, "duration": "long"},
              "cuts": [{"start": 1, "end": 2, "transition": "punch"}, {"start": 3, "end": 4, "transition":
              {"kind": "punch", "duration": 0.2}}], "version": 2, "writtenBy": "Kivo 9", "somethingNew": [1, 2]})",
            {},
            [](const EditPlan& p) {
                ASSERT_EQ(p.skips.size(), 1u);
                EXPECT_EQ(p.skips[0], (SkipDecision { IdleSpan { 1, 2 }, false, 4 }));
                EXPECT_EQ(p.fadeIn, (TransitionSpec { TransitionSpec::Kind::dipToBlack, 0.35 }));
                EXPECT_EQ(p.fadeOut, (TransitionSpec { TransitionSpec::Kind::dipToBlack, 0.35 }));
                ASSERT_EQ(p.cuts.size(), 2u);
                EXPECT_EQ(p.cuts[0].transition, std::nullopt);
                EXPECT_EQ(p.cuts[1].transition, (TransitionSpec { TransitionSpec::Kind::punch, 0.2 }));
            } },
    };
    platform::log::Capture log;
    for (const DamagedPlan& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        const EditPlan plan = EditPlan::decode(parse(c.json), kFile);
        EXPECT_EQ(log.lines(), c.lines);
        c.survives(plan);
    }
}

TEST(PlanReading, WithoutASourceNameNoticesNameAPlanSidecar)
{
    platform::log::Capture log;
    EditPlan::decode(parse(R"({"zooms": [], "skips": [], "cameraX": "a", "cuts": [{"start": 1}]})"));
    EXPECT_EQ(log.lines(),
        (QStringList { QStringLiteral("Kivo: a plan sidecar: cut 1 is missing one of its times and was left out. "
                                      "Every other edit was kept."),
            tolerance(QStringLiteral("a plan sidecar"), "cameraX", kReapply) }));
}

TEST(PlanReading, ACutWithoutIdReadsWithAFreshIdEachTime)
{
    const QJsonObject object = parse(R"({"zooms": [], "skips": [], "cuts": [{"start": 1, "end": 2}]})");
    const EditPlan first = EditPlan::decode(object, kFile);
    const EditPlan second = EditPlan::decode(object, kFile);
    ASSERT_EQ(first.cuts.size(), 1u);
    ASSERT_EQ(second.cuts.size(), 1u);
    EXPECT_NE(first.cuts[0].id, second.cuts[0].id);
}

TEST(PlanReading, ACutReadAloneIsReportedAtOnce)
{
    platform::log::Capture log;
    const auto cut = CutRange::fromJson(parse(R"({"end": 2})"), std::nullopt, QStringLiteral("x.json"));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->start, 0);
    EXPECT_EQ(cut->end, 0);
    EXPECT_EQ(log.lines(),
        QStringList { QStringLiteral("Kivo: x.json: a cut is missing one of its times and was left "
                                     "out. Every other edit was kept.") });
    EXPECT_FALSE(CutRange::fromJson(QJsonValue(3), 0, {}));
    EXPECT_FALSE(TransitionSpec::fromJson(QJsonValue("punch")));
}

TEST(PlanReading, NestedBatchesKeepTheirDropsApart)
{
    platform::log::Capture log;
    auto [outerValue, outerDrops] = PlanNotice::batchingDrops([&] {
        PlanNotice::dropped(QStringLiteral("cut 1"), [] { return QStringLiteral("alone"); });
        auto [innerValue, innerDrops] = PlanNotice::batchingDrops([&] {
            // A plan read inside the outer batch reports its own drops itself.
            EditPlan::decode(parse(R"({"zooms": [], "skips": [], "cuts": [{"start": 1}, {"end": 1}]})"), kFile);
            PlanNotice::dropped(QStringLiteral("inner"), [] { return QStringLiteral("alone"); });
            return 7;
        });
        EXPECT_EQ(innerValue, 7);
        EXPECT_EQ(innerDrops, QStringList { QStringLiteral("inner") });
        PlanNotice::dropped(QStringLiteral("cut 2"), [] { return QStringLiteral("alone"); });
        return QStringLiteral("outer");
    });
    EXPECT_EQ(outerValue, QStringLiteral("outer"));
    EXPECT_EQ(outerDrops, (QStringList { QStringLiteral("cut 1"), QStringLiteral("cut 2") }));
    EXPECT_EQ(log.lines(),
        QStringList { QStringLiteral("Kivo: Kivo 1.edits.json: 2 cuts are missing one of their times "
                                     "and were left out (cut 1, cut 2). Every other edit was kept.") });

    // With every batch closed, a drop is written alone.
    log.clear();
    PlanNotice::dropped(QStringLiteral("cut 9"), [] { return QStringLiteral("said alone"); });
    EXPECT_EQ(log.lines(), QStringList { QStringLiteral("Kivo: said alone") });
}

TEST(PlanReading, TwoThreadsDecodingAtOnceKeepTheirNoticesApart)
{
    // Long cut lists keep each thread's batch open long enough for the two to overlap.
    const auto cutsWithGaps = [](int count, int every) {
        QJsonArray cuts;
        for (int i = 0; i < count; ++i) {
            QJsonObject cut { { QStringLiteral("start"), i } };
            if (i % every != 0)
                cut.insert(QStringLiteral("end"), i + 0.5);
            cuts.append(cut);
        }
        return QJsonObject { { QStringLiteral("zooms"), QJsonArray() }, { QStringLiteral("skips"), QJsonArray() },
            { QStringLiteral("cuts"), cuts } };
    };
    const QJsonObject first = cutsWithGaps(2000, 2);
    const QJsonObject second = cutsWithGaps(2000, 5);
    const QString firstLine = QStringLiteral("Kivo: A.edits.json: 1000 cuts are missing one of their times and were "
                                             "left out (cut 1, cut 3, cut 5, cut 7, cut 9 and 995 more). Every other "
                                             "edit was kept.");
    const QString secondLine = QStringLiteral("Kivo: B.edits.json: 400 cuts are missing one of their times and were "
                                              "left out (cut 1, cut 6, cut 11, cut 16, cut 21 and 395 more). Every "
                                              "other edit was kept.");
    constexpr int rounds = 40;

    platform::log::Capture log;
    std::latch start(2);
    const auto reader = [&](const QJsonObject& object, const QString& name) {
        start.arrive_and_wait();
        for (int i = 0; i < rounds; ++i)
            EditPlan::decode(object, name);
    };
    std::thread a(reader, first, QStringLiteral("A.edits.json"));
    std::thread b(reader, second, QStringLiteral("B.edits.json"));
    a.join();
    b.join();

    const QStringList lines = log.lines();
    EXPECT_EQ(lines.count(firstLine), rounds);
    EXPECT_EQ(lines.count(secondLine), rounds);
    EXPECT_EQ(lines.size(), 2 * rounds);
}

TEST(PlanNoticeText, DroppedCutsAndUnreadableSentences)
{
    struct Case {
        QStringList items;
        QString sentence;
    };
    const Case dropped[] = {
        { {}, "S: a cut is missing one of its times and was left out. Every other edit was kept." },
        { { "cut 4" }, "S: cut 4 is missing one of its times and was left out. Every other edit was kept." },
        { { "cut 1", "cut 2", "cut 3", "cut 4", "cut 5" },
            "S: 5 cuts are missing one of their times and were left out (cut 1, cut 2, cut 3, cut 4, cut 5). Every "
            "other edit was kept." },
        { { "cut 1", "cut 2", "cut 3", "cut 4", "cut 5", "cut 6" },
            "S: 6 cuts are missing one of their times and were left out (cut 1, cut 2, cut 3, cut 4, cut 5 and 1 "
            "more). Every other edit was kept." },
    };
    for (const Case& c : dropped)
        EXPECT_EQ(PlanNotice::droppedCutsNotice(QStringLiteral("S"), c.items), c.sentence);

    const QString unreadable = QStringLiteral(
        "S is on disk but could not be read, so this kivo falls back to its automatic edit. Your edits are still in "
        "that file, untouched. The system says: Permission denied. A file still waiting to download from a cloud "
        "drive, or one whose permissions changed, reads exactly like this.");
    EXPECT_EQ(PlanNotice::unreadableNotice(QStringLiteral("S"), QStringLiteral("\n Permission denied \n")), unreadable);
    EXPECT_EQ(PlanNotice::unreadableNotice(QStringLiteral("S"), QStringLiteral("Permission denied.")), unreadable);

    // A derived label is named once, however often its field appears.
    EXPECT_EQ(PlanNotice::toleranceNotice(QStringLiteral("S"), { "zooms (missing)", "zooms" }),
        QStringLiteral("S: zooms (missing), zooms could not be read and were left out. The rest of the edit was "
                       "kept; ")
            + kAutoZooms);
    EXPECT_EQ(PlanNotice::source(QString()), QStringLiteral("a plan sidecar"));
    EXPECT_EQ(PlanNotice::source(QStringLiteral("")), QString());
}

} // namespace
