#include "edit/ZoomBlock.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
const QString invalidKeys = QStringLiteral("Invalid number of keys found, expected one.");

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

const char* validBlock = R"({"id":"0F8E7D6C-5B4A-4392-8170-6F5E4D3C2B1A","start":1,"end":2.5,"centerX":0.25,
    "centerY":0.75,"scale":2,"origin":{"mark":{}}})";
} // namespace

TEST(ZoomBlock, OriginJson)
{
    struct Case {
        const char* json;
        std::optional<ZoomBlock::Origin> origin; // nothing: must fail
        QString error; // checked when not empty
    };
    const std::vector<Case> cases {
        { R"({"mark":{}})", ZoomBlock::Origin::mark(), {} },
        { R"({"mark":{"note":1}})", ZoomBlock::Origin::mark(), {} },
        { R"({"clickCluster":{"count":2}})", ZoomBlock::Origin::clickCluster(2), {} },
        { R"({"clickCluster":{"count":3},"other":1})", ZoomBlock::Origin::clickCluster(3), {} },
        { R"({})", std::nullopt, invalidKeys },
        { R"({"other":{}})", std::nullopt, invalidKeys },
        { R"({"mark":{},"clickCluster":{"count":1}})", std::nullopt, invalidKeys },
        { R"({"mark":true})", std::nullopt, {} },
        { R"({"clickCluster":{}})", std::nullopt, {} },
        { R"({"clickCluster":{"count":2.5}})", std::nullopt, {} },
        { R"({"clickCluster":{"count":"2"}})", std::nullopt, {} },
        { R"({"clickCluster":3})", std::nullopt, {} },
    };
    for (const auto& c : cases) {
        const auto origin = ZoomBlock::Origin::fromJson(object(c.json));
        if (c.origin) {
            ASSERT_TRUE(origin) << c.json << ": " << origin.error().toStdString();
            EXPECT_EQ(*origin, *c.origin) << c.json;
        } else {
            ASSERT_FALSE(origin) << c.json;
            if (!c.error.isEmpty()) {
                EXPECT_EQ(origin.error(), c.error) << c.json;
            }
        }
    }
    EXPECT_EQ(QJsonDocument(ZoomBlock::Origin::clickCluster(3).toJson()).toJson(QJsonDocument::Compact),
        R"({"clickCluster":{"count":3}})");
    EXPECT_EQ(QJsonDocument(ZoomBlock::Origin::mark().toJson()).toJson(QJsonDocument::Compact), R"({"mark":{}})");
    EXPECT_NE(ZoomBlock::Origin::clickCluster(1), ZoomBlock::Origin::clickCluster(2));
    EXPECT_NE(ZoomBlock::Origin::clickCluster(0), ZoomBlock::Origin::mark());
}

TEST(ZoomBlock, RoundTripWritesStyleOnlyWhenSet)
{
    ZoomBlock block { QUuid::createUuid(), 1, 2.5, 0.25, 0.75, 2, ZoomBlock::Origin::clickCluster(4), std::nullopt };
    QJsonObject json = block.toJson();
    EXPECT_FALSE(json.contains(QStringLiteral("style")));
    EXPECT_EQ(json.value(QStringLiteral("id")).toString(), block.id.toString(QUuid::WithoutBraces).toUpper());
    auto back = ZoomBlock::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, block);

    block.style = QStringLiteral("a style from a later version");
    json = block.toJson();
    EXPECT_EQ(json.value(QStringLiteral("style")).toString(), *block.style);
    back = ZoomBlock::fromJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, block);
}

TEST(ZoomBlock, ReadingRequiresEveryKeyButStyle)
{
    const QJsonObject valid = object(validBlock);
    ASSERT_TRUE(ZoomBlock::fromJson(valid));

    for (const char* key : { "id", "start", "end", "centerX", "centerY", "scale", "origin" }) {
        QJsonObject missing = valid;
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(ZoomBlock::fromJson(missing)) << "without " << key;
        QJsonObject wrongType = valid;
        wrongType.insert(QLatin1String(key), QJsonValue(true));
        EXPECT_FALSE(ZoomBlock::fromJson(wrongType)) << "wrong type under " << key;
    }

    struct Case {
        const char* key;
        QJsonValue value;
        bool reads;
    };
    const std::vector<Case> cases {
        { "style", QJsonValue(QJsonValue::Null), true }, { "style", QJsonValue(QStringLiteral("whip")), true },
        { "style", QJsonValue(3), false }, { "id", QJsonValue(QStringLiteral("not a uuid")), false },
        { "id", QJsonValue(QStringLiteral("0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a")), true },
        { "origin", QJsonValue(QJsonObject {}), false }, { "extra", QJsonValue(QStringLiteral("ignored")), true },
        { "start", QJsonValue(1), true }, // an integer reads as a real
    };
    for (const auto& c : cases) {
        QJsonObject json = valid;
        json.insert(QLatin1String(c.key), c.value);
        EXPECT_EQ(ZoomBlock::fromJson(json).has_value(), c.reads) << c.key;
    }

    QJsonObject noOriginKey = valid;
    noOriginKey.insert(QStringLiteral("origin"), QJsonObject {});
    EXPECT_EQ(ZoomBlock::fromJson(noOriginKey).error(), invalidKeys);
    EXPECT_FALSE(ZoomBlock::fromJson(QJsonValue(QStringLiteral("zoom"))));
}

// The plan's writer refuses non-finite numbers by finding them in the JSON it is handed, so
// they must reach it as they are rather than as null or 0.
TEST(ZoomBlock, NonFiniteNumbersReachTheWriterUnchanged)
{
    const double inf = std::numeric_limits<double>::infinity();
    const ZoomBlock block { QUuid::createUuid(), std::nan(""), inf, 0.5, -inf, 2, ZoomBlock::Origin::mark(), {} };
    const QJsonObject json = block.toJson();
    EXPECT_TRUE(std::isnan(json.value(QStringLiteral("start")).toDouble()));
    EXPECT_EQ(json.value(QStringLiteral("end")).toDouble(), inf);
    EXPECT_EQ(json.value(QStringLiteral("centerY")).toDouble(), -inf);
}
