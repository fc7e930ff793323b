#include "edit/KivoClip.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const QUuid idA = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid idB = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid idC = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));

struct Span {
    double start;
    double end;
    bool operator==(const Span&) const = default;
};

std::vector<Span> spans(const std::vector<KivoClip>& clips)
{
    std::vector<Span> out;
    for (const KivoClip& c : clips)
        out.push_back({ c.start, c.end });
    return out;
}

void PrintTo(const Span& s, std::ostream* os)
{
    *os << s.start << "..." << s.end;
}
} // namespace

TEST(KivoClip, SanitizedAgainstTheRecording)
{
    struct Case {
        const char* name;
        std::vector<KivoClip> clips;
        double duration;
        std::vector<Span> kept;
    };
    const std::vector<Case> cases {
        { "clamped into the recording", { { idA, -2, 3 }, { idB, 8, 15 } }, 10, { { 0, 3 }, { 8, 10 } } },
        { "too short", { { idA, 1, 1.0000005 } }, 10, {} },
        { "touching clips both stay", { { idA, 1, 4 }, { idB, 4, 6 } }, 10, { { 1, 4 }, { 4, 6 } } },
        { "overlap within the tolerance stays", { { idA, 1, 4 }, { idB, 3.9999995, 6 } }, 10,
            { { 1, 4 }, { 3.9999995, 6 } } },
        { "overlapping clip dropped", { { idA, 1, 4 }, { idB, 3.9, 6 } }, 10, { { 1, 4 } } },
        { "repeated id dropped", { { idA, 1, 2 }, { idA, 5, 6 } }, 10, { { 1, 2 } } },
        { "order kept", { { idA, 5, 8 }, { idB, 0, 5 } }, 10, { { 5, 8 }, { 0, 5 } } },
        { "non-finite times dropped", { { idA, kNaN, 2 }, { idB, 1, kInf }, { idC, 3, 4 } }, 10, { { 3, 4 } } },
        { "reversed clip dropped", { { idA, 4, 2 } }, 10, {} },
        { "wholly after the end dropped", { { idA, 11, 12 } }, 10, {} },
        { "zero duration", { { idA, 0, 1 } }, 0, {} },
        { "negative duration", { { idA, 0, 1 } }, -1, {} },
        { "infinite duration", { { idA, 0, 1 } }, kInf, {} },
        { "NaN duration", { { idA, 0, 1 } }, kNaN, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(spans(KivoClip::sanitized(c.clips, c.duration)), c.kept) << c.name;

    const auto kept = KivoClip::sanitized(std::vector<KivoClip> { { idB, 5, 8 }, { idA, 0, 5 } }, 10);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, idB);
    EXPECT_EQ(kept[1].id, idA);
}

TEST(KivoClip, JsonRoundTripWritesAllKeysWithAnUpperCaseId)
{
    const KivoClip clip { QUuid::fromString(QStringLiteral("a1b2c3d4-0000-4000-8000-00000000abcd")), 1.5, 4 };
    const QJsonObject json = clip.toJson();
    EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact),
        R"({"end":4,"id":"A1B2C3D4-0000-4000-8000-00000000ABCD","start":1.5})");
    const auto back = KivoClip::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, clip);
}

TEST(KivoClip, DecodingNeverFailsForAnObject)
{
    struct Case {
        const char* json;
        bool keepsId;
        Span times;
    };
    const std::vector<Case> cases {
        { R"({"start":2})", false, { 0, 0 } },
        { R"({"id":"x","start":1,"end":2})", false, { 1, 2 } },
        { R"({"id":null,"start":1,"end":2})", false, { 1, 2 } },
        { R"({"id":42,"start":1,"end":2})", false, { 1, 2 } },
        { R"({"id":"{11111111-1111-4111-8111-111111111111}","start":1,"end":2})", false, { 1, 2 } },
        { R"({"id":"11111111-1111-4111-8111-111111111111","start":1,"end":"2"})", true, { 0, 0 } },
        { R"({"id":"11111111-1111-4111-8111-111111111111","start":null,"end":2})", true, { 0, 0 } },
        { R"({"id":"11111111-1111-4111-8111-111111111111","start":3,"end":7,"extra":true})", true, { 3, 7 } },
        { R"({})", false, { 0, 0 } },
    };
    for (const auto& c : cases) {
        const auto clip = KivoClip::fromJson(QJsonDocument::fromJson(c.json).object());
        ASSERT_TRUE(clip) << c.json;
        EXPECT_EQ((Span { clip->start, clip->end }), c.times) << c.json;
        EXPECT_FALSE(clip->id.isNull()) << c.json;
        EXPECT_EQ(clip->id == idA, c.keepsId) << c.json;
    }
    // A lower-case id reads too.
    const auto lower = KivoClip::fromJson(
        QJsonDocument::fromJson(R"({"id":"a1b2c3d4-0000-4000-8000-00000000abcd","start":0,"end":1})").object());
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->id, QUuid::fromString(QStringLiteral("A1B2C3D4-0000-4000-8000-00000000ABCD")));
    // Two reads of an id-less clip give two different fresh ids.
    const QJsonObject noId = QJsonDocument::fromJson(R"({"start":0,"end":1})").object();
    EXPECT_NE(KivoClip::fromJson(noId)->id, KivoClip::fromJson(noId)->id);

    for (const QJsonValue& notObject :
        { QJsonValue(1), QJsonValue(QStringLiteral("clip")), QJsonValue(QJsonArray {}), QJsonValue(QJsonValue::Null) })
        EXPECT_FALSE(KivoClip::fromJson(notObject));
}
