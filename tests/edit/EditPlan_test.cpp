#include "edit/EditPlan.h"

#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cerrno>
#include <cmath>
#include <limits>
#include <random>

namespace
{

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1String(text));
}

// A plan that sets every field, so a round trip exercises every key.
EditPlan fullPlan()
{
    EditPlan plan;
    ZoomBlock zoom;
    zoom.id = uuid("11111111-2222-4333-8444-555555555555");
    zoom.start = 1.5;
    zoom.end = 3.25;
    zoom.centerX = 0.2;
    zoom.centerY = 0.8;
    zoom.scale = 2;
    zoom.origin = ZoomBlock::Origin::clickCluster(3);
    zoom.style = QStringLiteral("whip");
    plan.zooms = { zoom };
    plan.skips = { SkipDecision { IdleSpan { 4, 6.5 }, false, 8 }, SkipDecision { IdleSpan { 9, 10 }, true, 4 } };
    plan.cameraCorner = QStringLiteral("tr");
    plan.cameraX = 0.75;
    plan.cameraY = 0.1;
    plan.masks = { MaskRegion {
        uuid("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"), 0.1, 0.2, 0.3, 0.4, 1, 2, MaskRegion::Style::pixelate } };
    plan.cameraScale = 1.25;
    plan.cameraShape = QStringLiteral("card");
    plan.trimIn = 0.5;
    plan.trimOut = 11.5;
    plan.cuts = { CutRange { uuid("0f0f0f0f-0000-4000-8000-000000000001"), 7, 8,
                      TransitionSpec { TransitionSpec::Kind::punch, 0.6 } },
        CutRange { uuid("0f0f0f0f-0000-4000-8000-000000000002"), 8.5, 9, std::nullopt } };
    plan.cameraMirror = true;
    plan.cameraBorder = false;
    plan.splits = { 2, 5.125 };
    plan.fadeIn = TransitionSpec { TransitionSpec::Kind::dipToBackdrop, 0.5 };
    plan.fadeOut = TransitionSpec { TransitionSpec::Kind::blur, 2 };
    plan.taps = { TapMark { uuid("12345678-9abc-4def-8123-456789abcdef"), 0, 0.5, 0.5 } };
    plan.clips = std::vector<KivoClip> { KivoClip { uuid("cccccccc-0000-4000-8000-000000000001"), 6, 8 },
        KivoClip { uuid("cccccccc-0000-4000-8000-000000000002"), 0.5, 4 } };
    return plan;
}

QJsonObject encodedObject(const EditPlan& plan)
{
    QJsonObject object;
    EXPECT_TRUE(plan.encode(object));
    return object;
}

class EditPlanFile : public ::testing::Test
{
protected:
    QString folder = kivo::test::freshFolder();
    QString movie = folder + QStringLiteral("/Kivo 1.mov");
    QString edits = folder + QStringLiteral("/Kivo 1.edits.json");
};

TEST_F(EditPlanFile, EmptyPlanWritesExactlyItsSixListKeys)
{
    ASSERT_TRUE(EditPlan {}.write(movie));
    EXPECT_EQ(readFile(edits).toStdString(),
        "{\n"
        "    \"cuts\": [\n"
        "    ],\n"
        "    \"masks\": [\n"
        "    ],\n"
        "    \"skips\": [\n"
        "    ],\n"
        "    \"splits\": [\n"
        "    ],\n"
        "    \"taps\": [\n"
        "    ],\n"
        "    \"zooms\": [\n"
        "    ]\n"
        "}\n");
}

TEST_F(EditPlanFile, FullPlanRoundTripsThroughBothFiles)
{
    const EditPlan plan = fullPlan();
    ASSERT_TRUE(plan.write(movie));
    ASSERT_TRUE(plan.writeRendered(movie));
    platform::log::Capture log;
    EXPECT_EQ(EditPlan::decode(edits), plan);
    EXPECT_EQ(EditPlan::decode(folder + QStringLiteral("/Kivo 1.rendered.json")), plan);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(EditPlanFile, KeysAreSortedInEveryObjectAndIdsAreUpperCase)
{
    ASSERT_TRUE(fullPlan().write(movie));
    const QByteArray bytes = readFile(edits);
    // Keys in file order, nested ones included.
    QStringList keys;
    for (const QByteArray& line : bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('"') && trimmed.contains("\":"))
            keys.append(QString::fromUtf8(trimmed.mid(1, trimmed.indexOf('"', 1) - 1)));
    }
    const QStringList topLevel { "cameraBorder", "cameraCorner", "cameraMirror", "cameraScale", "cameraShape",
        "cameraX", "cameraY", "clips", "cuts", "fadeIn", "fadeOut", "masks", "skips", "splits", "taps", "trimIn",
        "trimOut", "zooms" };
    QStringList seenTopLevel;
    for (const QString& key : keys)
        if (topLevel.contains(key) && !seenTopLevel.contains(key))
            seenTopLevel.append(key);
    EXPECT_EQ(seenTopLevel, topLevel);
    EXPECT_TRUE(bytes.contains("\"id\": \"0F0F0F0F-0000-4000-8000-000000000001\""));
    EXPECT_TRUE(bytes.contains("\"id\": \"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE\""));
    EXPECT_TRUE(bytes.contains("\"duration\": 0.6,\n                \"kind\": \"punch\""));
    EXPECT_FALSE(bytes.contains("version"));
}

TEST_F(EditPlanFile, ClipListAbsentOrEmptyStaysDistinct)
{
    EditPlan without;
    ASSERT_TRUE(without.write(movie));
    EXPECT_FALSE(readFile(edits).contains("clips"));
    EXPECT_EQ(EditPlan::decode(edits)->clips, std::nullopt);

    EditPlan empty;
    empty.clips = std::vector<KivoClip> {};
    ASSERT_TRUE(empty.write(movie));
    EXPECT_TRUE(readFile(edits).contains("\"clips\": [\n    ]"));
    const auto read = EditPlan::decode(edits);
    ASSERT_TRUE(read && read->clips);
    EXPECT_TRUE(read->clips->empty());
}

TEST_F(EditPlanFile, NonFiniteNumberRefusesTheWriteAndKeepsTheEarlierFile)
{
    ASSERT_TRUE(EditPlan {}.write(movie));
    const QByteArray before = readFile(edits);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case {
        const char* name;
        std::function<void(EditPlan&)> spoil;
        const char* where;
    };
    const Case cases[] = {
        { "camera value", [&](EditPlan& p) { p.cameraX = nan; }, "cameraX" },
        { "trim", [&](EditPlan& p) { p.trimOut = inf; }, "trimOut" },
        { "split",
            [&](EditPlan& p) {
                p.splits = { 1, -inf };
            },
            "splits[1]" },
        { "cut end", [&](EditPlan& p) { p.cuts[0].end = nan; }, "cuts[0].end" },
        { "cut transition", [&](EditPlan& p) { p.cuts[0].transition->duration = inf; }, "cuts[0].transition.duration" },
        { "skip span", [&](EditPlan& p) { p.skips[1].span.start = nan; }, "skips[1].span.start" },
        { "zoom", [&](EditPlan& p) { p.zooms[0].scale = inf; }, "zooms[0].scale" },
        { "mask", [&](EditPlan& p) { p.masks[0].h = nan; }, "masks[0].h" },
        { "tap", [&](EditPlan& p) { p.taps[0].t = nan; }, "taps[0].t" },
        { "clip", [&](EditPlan& p) { (*p.clips)[1].start = -inf; }, "clips[1].start" },
        { "fade", [&](EditPlan& p) { p.fadeOut->duration = nan; }, "fadeOut.duration" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditPlan plan = fullPlan();
        c.spoil(plan);
        const auto written = plan.write(movie);
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().message.contains(QLatin1String(c.where))) << written.error().message.toStdString();
        EXPECT_EQ(readFile(edits), before);

        QJsonObject shared { { QStringLiteral("version"), 2 } };
        EXPECT_FALSE(plan.encode(shared));
        EXPECT_EQ(shared, (QJsonObject { { QStringLiteral("version"), 2 } }));
    }
}

TEST_F(EditPlanFile, FailedWriteLeavesTheEarlierFile)
{
    ASSERT_TRUE(EditPlan {}.write(movie));
    const QByteArray before = readFile(edits);
    {
        platform::files::FailWrites failing(folder, ENOSPC);
        const auto written = fullPlan().write(movie);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().code, ENOSPC);
    }
    EXPECT_EQ(readFile(edits), before);
}

TEST_F(EditPlanFile, UnknownCameraShapeSurvivesReadAndWrite)
{
    writeFile(edits, R"({"zooms": [], "skips": [], "cameraShape": "hexagon", "cameraCorner": "off"})");
    const auto read = EditPlan::decode(edits);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->cameraShape, QStringLiteral("hexagon"));
    EXPECT_EQ(cameraShapeFromRaw(*read->cameraShape), std::nullopt);
    ASSERT_TRUE(read->write(movie));
    EXPECT_TRUE(readFile(edits).contains("\"cameraShape\": \"hexagon\""));
    EXPECT_EQ(EditPlan::decode(edits), read);
}

TEST_F(EditPlanFile, FormatTwoFileReadsAsItsPlan)
{
    // The plan's keys share the top level with the editing document's own.
    QJsonObject object {
        { QStringLiteral("version"), 2 },
        { QStringLiteral("writtenBy"), QStringLiteral("Kivo 5.0") },
        { QStringLiteral("voiceovers"), QJsonArray { QJsonObject { { QStringLiteral("file"), "a.caf" } } } },
        { QStringLiteral("captionsFile"), QStringLiteral("Kivo 1.captions.json") },
        { QStringLiteral("look"), QJsonObject { { QStringLiteral("shape"), "square" } } },
        { QStringLiteral("aimedZooms"), QJsonArray { "11111111-2222-4333-8444-555555555555" } },
    };
    const EditPlan plan = fullPlan();
    ASSERT_TRUE(plan.encode(object));
    EXPECT_EQ(object.value(QStringLiteral("version")).toInt(), 2);
    EXPECT_EQ(object.size(), 6 + 18);
    writeFile(edits, QJsonDocument(object).toJson());

    platform::log::Capture log;
    EXPECT_EQ(EditPlan::decode(edits), plan);
    EXPECT_EQ(EditPlan::decode(object, QStringLiteral("Kivo 1.edits.json")), plan);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(EditPlanFile, DecodeAtGivesNothingForMissingOrUnreadableFiles)
{
    platform::log::Capture log;
    EXPECT_EQ(EditPlan::decode(edits), std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty());
    // Nor can a file exist below a plain file.
    writeFile(folder + QStringLiteral("/plain"), "x");
    EXPECT_EQ(EditPlan::decode(folder + QStringLiteral("/plain/Kivo 1.edits.json")), std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();

    const QString prefix = QStringLiteral("Kivo: Kivo 1.edits.json could not be read at all, so this kivo falls back "
                                          "to its automatic edit. The file says: ");
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    };
    const Case cases[] = {
        { "an array", "[{\"zooms\": []}]", "Expected a JSON object at the top level but found an array instead." },
        { "truncated", "{\"zooms\": [], \"skips\": [", "unterminated array at byte" },
        { "not JSON", "zooms", "" },
        { "empty", "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(edits, c.bytes);
        log.clear();
        EXPECT_EQ(EditPlan::decode(edits), std::nullopt);
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith(prefix)) << log.lines()[0].toStdString();
        EXPECT_TRUE(log.lines()[0].mid(prefix.size()).startsWith(QLatin1String(c.says)))
            << log.lines()[0].toStdString();
        EXPECT_EQ(readFile(edits), c.bytes) << "the file stays as it was";
    }
}

TEST_F(EditPlanFile, DecodeAtGivesTheUnreadableNoticeForAFileItCannotRead)
{
    platform::log::Capture log;
    // A folder where the file should be.
    ASSERT_TRUE(QDir().mkpath(edits));
    EXPECT_EQ(EditPlan::decode(edits), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral(
        "Kivo: Kivo 1.edits.json is on disk but could not be read, so this kivo falls back to its automatic edit. "
        "Your edits are still in that file, untouched. The system says: ")));
    EXPECT_TRUE(log.lines()[0].endsWith(QStringLiteral(
        ". A file still waiting to download from a cloud drive, or one whose permissions changed, reads exactly "
        "like this.")));
    ASSERT_TRUE(QDir(edits).removeRecursively());

    // A file over the cap is not loaded whole.
    log.clear();
    QByteArray huge = "{\"zooms\": [], \"skips\": [], \"splits\": [";
    while (huge.size() <= platform::files::kSidecarReadCapBytes)
        huge += QByteArray(1 << 20, ' ');
    huge += "]}";
    writeFile(edits, huge);
    EXPECT_EQ(EditPlan::decode(edits), std::nullopt);
    ASSERT_EQ(log.lines().size(), 1);
    // The cause is the size: no cloud drive or permission is blamed.
    EXPECT_EQ(log.lines()[0],
        QStringLiteral("Kivo: Kivo 1.edits.json is on disk but larger than the 16 MB Kivo reads for a kivo's edits, so "
                       "this kivo falls back to its automatic edit. The file is left as it is; edits Kivo writes stay "
                       "far below that size."));
    EXPECT_EQ(QFileInfo(edits).size(), huge.size());
}

// Random plans that a write and a read must carry unchanged: every value is
// one the reader keeps (cuts and clips longer than the tolerance, positive
// sorted splits, taps at non-negative times).
class RandomPlans
{
public:
    explicit RandomPlans(unsigned seed)
        : random_(seed)
    {
    }

    EditPlan next()
    {
        EditPlan plan;
        for (int i = count(4); i > 0; --i) {
            ZoomBlock zoom;
            zoom.id = id();
            zoom.start = time();
            zoom.end = zoom.start + time();
            zoom.centerX = unit();
            zoom.centerY = unit();
            zoom.scale = 1 + unit() * 3;
            zoom.origin = coin() ? ZoomBlock::Origin::mark() : ZoomBlock::Origin::clickCluster(count(9) + 1);
            if (coin())
                zoom.style = coin() ? QStringLiteral("spring") : QStringLiteral("something \"new\" \u00e9");
            plan.zooms.push_back(zoom);
        }
        for (int i = count(4); i > 0; --i) {
            const double start = time();
            plan.skips.push_back(SkipDecision { IdleSpan { start, start + time() }, coin(), 1 + unit() * 7 });
        }
        if (coin())
            plan.cameraCorner = coin() ? QStringLiteral("bl") : QStringLiteral("off");
        if (coin())
            plan.cameraX = unit();
        if (coin())
            plan.cameraY = unit();
        for (int i = count(3); i > 0; --i)
            plan.masks.push_back(MaskRegion { id(), unit() - 0.2, unit(), unit(), unit() - 0.5, time(), time(),
                coin() ? MaskRegion::Style::blur : MaskRegion::Style::pixelate });
        if (coin())
            plan.cameraScale = unit() * 2;
        if (coin())
            plan.cameraShape = coin() ? QStringLiteral("circle") : QStringLiteral("card");
        if (coin())
            plan.trimIn = time();
        if (coin())
            plan.trimOut = -time();
        for (int i = count(5); i > 0; --i) {
            const double start = time() - 10;
            std::optional<TransitionSpec> transition;
            if (coin())
                transition = TransitionSpec { TransitionSpec::allKinds[count(4)], unit() * 2 };
            plan.cuts.push_back(CutRange { id(), start, laterThan(start), transition });
        }
        if (coin())
            plan.cameraMirror = coin();
        if (coin())
            plan.cameraBorder = coin();
        for (int i = count(4); i > 0; --i)
            plan.splits.push_back(0.001 + time());
        std::ranges::sort(plan.splits);
        if (coin())
            plan.fadeIn = TransitionSpec { TransitionSpec::allKinds[count(4)], unit() };
        if (coin())
            plan.fadeOut = TransitionSpec { TransitionSpec::allKinds[count(4)], time() };
        for (int i = count(3); i > 0; --i)
            plan.taps.push_back(TapMark { id(), time(), unit(), unit() });
        if (coin()) {
            std::vector<KivoClip> clips;
            for (int i = count(4); i > 0; --i) {
                const double start = time();
                clips.push_back(KivoClip { id(), start, laterThan(start) });
            }
            plan.clips = clips;
        }
        return plan;
    }

private:
    bool coin() { return std::bernoulli_distribution(0.5)(random_); }
    int count(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
    double unit() { return std::uniform_real_distribution<double>(0, 1)(random_); }
    // Awkward values on purpose: long fractions, tiny and large magnitudes.
    double time()
    {
        switch (count(4)) {
        case 0:
            return std::uniform_real_distribution<double>(0, 120)(random_);
        case 1:
            return count(600);
        case 2:
            return std::uniform_real_distribution<double>(0, 1e-5)(random_);
        default:
            return std::uniform_real_distribution<double>(0, 1e12)(random_);
        }
    }
    // An end that keeps time after `start`, even where doubles are coarse.
    double laterThan(double start)
    {
        const double end = start + 0.00001 + time();
        return end - start > 0.000001 ? end : start + 1;
    }
    QUuid id()
    {
        QByteArray bytes(16, '\0');
        for (char& b : bytes)
            b = static_cast<char>(count(256));
        return QUuid::fromRfc4122(bytes);
    }

    std::mt19937 random_;
};

TEST_F(EditPlanFile, RandomPlansRoundTripUnchanged)
{
    RandomPlans plans(20261214);
    platform::log::Capture log;
    for (int i = 0; i < 200; ++i) {
        const EditPlan plan = plans.next();
        ASSERT_TRUE(plan.write(movie));
        const auto read = EditPlan::decode(edits);
        ASSERT_TRUE(read);
        ASSERT_EQ(*read, plan) << "plan " << i << ":\n" << readFile(edits).toStdString();
        ASSERT_EQ(EditPlan::decode(encodedObject(plan)), plan);
    }
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
}

} // namespace
