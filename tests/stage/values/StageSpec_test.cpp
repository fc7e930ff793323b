#include "stage/values/StageSpec.h"

#include "platform/defaults/Defaults.h"
#include "platform/files/Files.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace
{

using Kind = StageSpec::Backdrop::Kind;

StageSpec decoded(const QByteArray& json)
{
    auto spec = StageSpec::fromJSONData(json);
    EXPECT_TRUE(spec) << json.constData();
    return spec.value_or(StageSpec {});
}

// What a stored StageSpec without any key reads as: the dressed stage.
StageSpec dressed(auto change)
{
    StageSpec spec = decoded("{}");
    change(spec);
    return spec;
}

} // namespace

TEST(StageSpec, NewSpecIsABareStageAndAnEmptyObjectTheDressedOne)
{
    const StageSpec bare;
    EXPECT_EQ(bare.backdrop, StageSpec::Backdrop::named(Kind::none));
    EXPECT_EQ(bare.paddingPX, 0);
    EXPECT_EQ(bare.cornersPX, 0);
    EXPECT_EQ(bare.shadowPercent, 0);

    const StageSpec empty = decoded("{}");
    EXPECT_EQ(empty.backdrop, StageSpec::Backdrop::named(Kind::gradient));
    EXPECT_EQ(empty.paddingPX, 56);
    EXPECT_EQ(empty.cornersPX, 10);
    EXPECT_EQ(empty.shadowPercent, 35);
    // Every other field reads as in a new spec.
    StageSpec expected = bare;
    expected.backdrop = empty.backdrop;
    expected.paddingPX = 56;
    expected.cornersPX = 10;
    expected.shadowPercent = 35;
    EXPECT_EQ(empty, expected);
    EXPECT_EQ(empty.cursorSize, 100);
    EXPECT_TRUE(empty.cursorHideWhenIdle);
    EXPECT_FALSE(empty.cursorSpotlight);
    EXPECT_FALSE(empty.card);
    EXPECT_EQ(empty.clickStyle, ClickStyle::ring);
    EXPECT_EQ(empty.clickTint, ClickTint::white);
    EXPECT_EQ(empty.zoomStyle, ZoomStyle::smooth);
    EXPECT_EQ(empty.captionLook, StageSpec::CaptionLook::pill);
    EXPECT_EQ(empty.captionSize, StageSpec::CaptionSize::medium);
    EXPECT_EQ(empty.captionPlace, StageSpec::CaptionPlace::bottom);
}

TEST(StageSpec, EachBadKeyFallsBackAloneAndIntegersAreClamped)
{
    using B = StageSpec::Backdrop;
    struct Case {
        const char* json;
        StageSpec expected;
    };
    const Case cases[] = {
        { R"({"paddingPX": 500})", dressed([](StageSpec& s) { s.paddingPX = 160; }) },
        { R"({"paddingPX": -5})", dressed([](StageSpec& s) { s.paddingPX = 0; }) },
        { R"({"paddingPX": 12.5})", dressed([](StageSpec& s) { s.paddingPX = 56; }) },
        { R"({"paddingPX": 12.0})", dressed([](StageSpec& s) { s.paddingPX = 12; }) },
        { R"({"paddingPX": 1e300, "cornersPX": "4"})", dressed([](StageSpec&) {}) },
        { R"({"cornersPX": 30})", dressed([](StageSpec& s) { s.cornersPX = 24; }) },
        { R"({"shadowPercent": 99})", dressed([](StageSpec& s) { s.shadowPercent = 80; }) },
        { R"({"cursorSize": 10})", dressed([](StageSpec& s) { s.cursorSize = 60; }) },
        { R"({"cursorSize": 1000})", dressed([](StageSpec& s) { s.cursorSize = 220; }) },
        { R"({"cursorSize": null})", dressed([](StageSpec&) {}) },
        { R"({"backdrop": "sunset", "paddingPX": 20})", dressed([](StageSpec& s) { s.paddingPX = 20; }) },
        { R"({"backdrop": "Plum"})", dressed([](StageSpec&) {}) },
        { R"({"backdrop": "plum"})", dressed([](StageSpec& s) { s.backdrop = B::named(Kind::plum); }) },
        { R"({"backdrop": "none"})", dressed([](StageSpec& s) { s.backdrop = B::named(Kind::none); }) },
        { R"({"backdrop": 3})", dressed([](StageSpec&) {}) },
        { R"({"backdrop": {"kind": "image", "path": "/p/a.png"}})",
            dressed([](StageSpec& s) { s.backdrop = B::image("/p/a.png", 0); }) },
        { R"({"backdrop": {"kind": "image", "path": "/p/a.png", "blur": 99}})",
            dressed([](StageSpec& s) { s.backdrop = B::image("/p/a.png", 60); }) },
        { R"({"backdrop": {"kind": "image", "path": "/p/a.png", "blur": -3}})",
            dressed([](StageSpec& s) { s.backdrop = B::image("/p/a.png", 0); }) },
        { R"({"backdrop": {"kind": "image", "path": "/p/a.png", "blur": "soft"}})",
            dressed([](StageSpec& s) { s.backdrop = B::image("/p/a.png", 0); }) },
        { R"({"backdrop": {"kind": "image", "blur": 4}})", dressed([](StageSpec&) {}) },
        { R"({"backdrop": {"kind": "duo", "a": "112233"}})", dressed([](StageSpec&) {}) },
        { R"({"backdrop": {"kind": "duo", "a": "112233", "b": "445566"}})",
            dressed([](StageSpec& s) { s.backdrop = B::duo("112233", "445566"); }) },
        { R"({"backdrop": {"kind": "solid", "hex": "#FFA184"}})",
            dressed([](StageSpec& s) { s.backdrop = B::solid("#FFA184"); }) },
        { R"({"backdrop": {"kind": "Solid", "hex": "FFA184"}})", dressed([](StageSpec&) {}) },
        { R"({"backdrop": {"hex": "FFA184"}})", dressed([](StageSpec&) {}) },
        { R"({"card": {"padding": 0.08, "corners": 0.017}, "cornersPX": 4})",
            dressed([](StageSpec& s) { s.cornersPX = 4; }) },
        { R"({"card": {"padding": 0.08, "corners": 0.017, "shadow": 0.6, "backdrop": 7}})",
            dressed([](StageSpec&) {}) },
        { R"({"card": {"padding": 0.08, "corners": 0.017, "shadow": 0.6, "backdrop": null}})",
            dressed([](StageSpec& s) {
                s.card = StageSpec::CardLook { 0.08, 0.017, 0.6, std::nullopt };
            }) },
        { R"({"card": {"padding": 2, "corners": -1, "shadow": 0.6, "backdrop": "dawn"}})", dressed([](StageSpec& s) {
             s.card = StageSpec::CardLook { 2, -1, 0.6, QStringLiteral("dawn") };
         }) },
        { R"({"card": null})", dressed([](StageSpec&) {}) },
        { R"({"card": "big"})", dressed([](StageSpec&) {}) },
        { R"({"clickStyle": "sparkle", "captionSize": "huge"})", dressed([](StageSpec&) {}) },
        { R"({"clickStyle": "pulse", "clickTint": "amber", "zoomStyle": "whip"})", dressed([](StageSpec& s) {
             s.clickStyle = ClickStyle::pulse;
             s.clickTint = ClickTint::amber;
             s.zoomStyle = ZoomStyle::whip;
         }) },
        { R"({"captionLook": "minimal", "captionSize": "large", "captionPlace": "top"})", dressed([](StageSpec& s) {
             s.captionLook = StageSpec::CaptionLook::minimal;
             s.captionSize = StageSpec::CaptionSize::large;
             s.captionPlace = StageSpec::CaptionPlace::top;
         }) },
        { R"({"cursorHideWhenIdle": "false"})", dressed([](StageSpec&) {}) },
        { R"({"cursorHideWhenIdle": false, "cursorSpotlight": 1})",
            dressed([](StageSpec& s) { s.cursorHideWhenIdle = false; }) },
        { R"({"cursorSpotlight": true, "extra": [1, 2]})", dressed([](StageSpec& s) { s.cursorSpotlight = true; }) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.json), c.expected) << c.json;
}

TEST(StageSpec, OnlyANonObjectTopLevelFailsTheDecode)
{
    for (const char* json : { "[]", "[{}]", "\"gradient\"", "3", "null", "", "{\"paddingPX\": " })
        EXPECT_FALSE(StageSpec::fromJSONData(json)) << json;
    EXPECT_FALSE(StageSpec::fromJSON(QJsonValue(QJsonArray {})));
    EXPECT_FALSE(StageSpec::fromJSON(QJsonValue("gradient")));
}

TEST(StageSpec, BackdropOnItsOwnNamesWhatItDidNotKnow)
{
    struct Case {
        QJsonValue value;
        QString error;
    };
    const Case cases[] = {
        { QJsonValue("sunset"), "Unknown backdrop \"sunset\"" },
        { QJsonValue("Plum"), "Unknown backdrop \"Plum\"" },
        { QJsonObject { { "kind", "mesh" } }, "Unknown backdrop kind \"mesh\"" },
    };
    for (const Case& c : cases) {
        auto backdrop = StageSpec::Backdrop::fromJSON(c.value);
        ASSERT_FALSE(backdrop);
        EXPECT_EQ(backdrop.error().description, c.error);
    }
    EXPECT_FALSE(StageSpec::Backdrop::fromJSON(QJsonObject { { "kind", 4 } }));
    EXPECT_FALSE(StageSpec::Backdrop::fromJSON(QJsonValue(QJsonArray { "gradient" })));
}

TEST(StageSpec, EncodingWritesTheDocumentedFormAndReadsBackEqual)
{
    const StageSpec bare;
    const QJsonObject written = bare.toJSON().value();
    EXPECT_EQ(written.size(), 13);
    EXPECT_FALSE(written.contains("card"));
    EXPECT_EQ(written.value("backdrop"), QJsonValue("none"));
    EXPECT_EQ(written.value("paddingPX"), QJsonValue(0));
    EXPECT_EQ(written.value("cursorHideWhenIdle"), QJsonValue(true));
    EXPECT_EQ(written.value("zoomStyle"), QJsonValue("smooth"));

    using B = StageSpec::Backdrop;
    EXPECT_EQ(B::solid("FFA184").toJSON(), QJsonValue(QJsonObject { { "kind", "solid" }, { "hex", "FFA184" } }));
    EXPECT_EQ(B::duo("111111", "222222").toJSON(),
        QJsonValue(QJsonObject { { "kind", "duo" }, { "a", "111111" }, { "b", "222222" } }));
    EXPECT_EQ(B::image("/a b/c.png", 12).toJSON(),
        QJsonValue(QJsonObject { { "kind", "image" }, { "path", "/a b/c.png" }, { "blur", 12 } }));

    // Every backdrop, style and edge of the decoded ranges survives a round trip through bytes.
    const B backdrops[]
        = { B::solid("#0a0B0c"), B::duo("000000", "ffffff"), B::image("/x.png", 60), B::image("/y.png", 0),
              B::named(Kind::none), B::named(Kind::graphite), B::named(Kind::slate), B::named(Kind::gradient),
              B::named(Kind::wallpaper), B::named(Kind::cobalt), B::named(Kind::ocean), B::named(Kind::plum) };
    int i = 0;
    for (const B& backdrop : backdrops) {
        StageSpec spec;
        spec.backdrop = backdrop;
        spec.paddingPX = i % 2 ? 160 : 0;
        spec.cornersPX = i % 3 ? 24 : 1;
        spec.shadowPercent = 80 - i;
        spec.cursorSize = i % 2 ? 60 : 220;
        spec.cursorHideWhenIdle = i % 2;
        spec.cursorSpotlight = i % 3 == 0;
        if (i % 2)
            spec.card = StageSpec::CardLook { 0.1 * i, 1.0 / 3.0, 1.25,
                i % 4 ? std::optional<QString>("ember") : std::nullopt };
        spec.clickStyle = allClickStyles[i % allClickStyles.size()];
        spec.clickTint = allClickTints[i % allClickTints.size()];
        spec.zoomStyle = allZoomStyles[i % allZoomStyles.size()];
        spec.captionLook = StageSpec::allCaptionLooks[i % 3];
        spec.captionSize = StageSpec::allCaptionSizes[(i + 1) % 3];
        spec.captionPlace = StageSpec::allCaptionPlaces[i % 2];
        const QByteArray bytes = QJsonDocument(spec.toJSON().value()).toJson();
        EXPECT_EQ(decoded(bytes), spec) << bytes.constData();
        ++i;
    }
}

TEST(StageSpec, ACardNumberThatIsNotFiniteCannotBeWritten)
{
    StageSpec spec;
    spec.card = StageSpec::CardLook { 0.1, std::numeric_limits<double>::quiet_NaN(), 0.5, std::nullopt };
    EXPECT_FALSE(spec.toJSON());
    spec.card->corners = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(spec.toJSON());
    platform::Defaults defaults("com.norrix.kivo.test-card");
    EXPECT_FALSE(spec.store(defaults));
    EXPECT_FALSE(defaults.object("stageSpec"));
}

TEST(StageSpec, HexColours)
{
    struct Case {
        const char* text;
        std::optional<StageRGB> expected;
    };
    const Case cases[] = {
        { "#FFA184", StageRGB { 1.0, 161 / 255.0, 132 / 255.0 } },
        { "FFA184", StageRGB { 1.0, 161 / 255.0, 132 / 255.0 } },
        { "ffa184", StageRGB { 1.0, 161 / 255.0, 132 / 255.0 } },
        { "#000000", StageRGB { 0, 0, 0 } },
        { "#FFF", std::nullopt },
        { "#FFAG84", std::nullopt },
        { "##FFA184", std::nullopt },
        { "FFA1840", std::nullopt },
        { "+FFA18", std::nullopt },
        { " FFA18", std::nullopt },
        { "", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(StageSpec::Backdrop::rgb(QString::fromLatin1(c.text)), c.expected) << c.text;
}

TEST(StageSpec, ShadowLayers)
{
    const auto layers = [](double s) { return StageSpec::CardLook { 0, 0, s, std::nullopt }.shadowLayers(); };
    EXPECT_TRUE(layers(0.005).isEmpty());
    EXPECT_TRUE(layers(0).isEmpty());
    EXPECT_TRUE(layers(-1).isEmpty());
    EXPECT_TRUE(layers(std::nan("")).isEmpty());
    const auto at = layers(0.5);
    ASSERT_EQ(at.size(), 2);
    EXPECT_DOUBLE_EQ(at[0].y, 0.0175);
    EXPECT_DOUBLE_EQ(at[0].blur, 0.05);
    EXPECT_DOUBLE_EQ(at[0].alpha, 0.21);
    EXPECT_DOUBLE_EQ(at[1].y, 0.002);
    EXPECT_DOUBLE_EQ(at[1].blur, 0.007);
    EXPECT_DOUBLE_EQ(at[1].alpha, 0.11);
    EXPECT_EQ(layers(0.006).size(), 2);
    EXPECT_EQ(layers(2), layers(1.2));
    EXPECT_EQ(layers(std::numeric_limits<double>::infinity()), layers(1.2));
}

TEST(StageSpec, StyleEnumerationsByRawValue)
{
    EXPECT_EQ(rawValue(ClickStyle::highlight), "highlight");
    EXPECT_EQ(clickStyleId(ClickStyle::spotlight), "spotlight");
    EXPECT_EQ(clickTintFromRawValue(u"magenta"), ClickTint::magenta);
    EXPECT_EQ(clickTintFromRawValue(u"Magenta"), std::nullopt);
    EXPECT_EQ(clickStyleFromRawValue(u"none"), ClickStyle::none);
    EXPECT_EQ(captionPlaceFromRawValue(u"top"), StageSpec::CaptionPlace::top);
    EXPECT_EQ(captionLookFromRawValue(u"fancy"), std::nullopt);
    for (auto style : allClickStyles)
        EXPECT_EQ(clickStyleFromRawValue(rawValue(style)), style);
    for (auto tint : allClickTints)
        EXPECT_EQ(clickTintFromRawValue(rawValue(tint)), tint);
    for (auto size : StageSpec::allCaptionSizes)
        EXPECT_EQ(captionSizeFromRawValue(rawValue(size)), size);
    EXPECT_EQ(color(ClickTint::amber), (StageRGB { 1.0, 0.69, 0.0 }));
    EXPECT_EQ(color(ClickTint::white), (StageRGB { 0.96, 0.96, 0.97 }));
}

TEST(StageSpec, StoredInTheUserDefaultsUnderStageSpec)
{
    platform::Defaults defaults("com.norrix.kivo.test-stage");
    // Missing key: a new spec.
    EXPECT_EQ(StageSpec::stored(defaults), StageSpec());

    StageSpec spec;
    spec.backdrop = StageSpec::Backdrop::duo("101010", "F0F0F0");
    spec.paddingPX = 40;
    spec.card = StageSpec::CardLook { 0.05, 0.02, 0.4, QStringLiteral("lagoon") };
    spec.captionPlace = StageSpec::CaptionPlace::top;
    ASSERT_TRUE(spec.store(defaults));
    EXPECT_TRUE(defaults.object("stageSpec")->typeId() == QMetaType::QByteArray);
    EXPECT_EQ(StageSpec::stored(defaults), spec);
    // Another process reading the same suite sees the same spec.
    EXPECT_EQ(StageSpec::stored(platform::Defaults("com.norrix.kivo.test-stage")), spec);

    // Damaged or foreign values give a new spec; a partial object falls back key by key.
    const QVariant damaged[] = { QByteArray("[1, 2]"), QByteArray("{\"paddingPX\": "), QByteArray(),
        QString("{\"paddingPX\": 20}"), qint64(5), true };
    for (const QVariant& value : damaged) {
        ASSERT_TRUE(defaults.set("stageSpec", value));
        EXPECT_EQ(StageSpec::stored(defaults), StageSpec()) << value.toString().toStdString();
    }
    ASSERT_TRUE(defaults.set("stageSpec", QByteArray(R"({"paddingPX": 900, "clickTint": "green"})")));
    EXPECT_EQ(StageSpec::stored(defaults), dressed([](StageSpec& s) {
        s.paddingPX = 160;
        s.clickTint = ClickTint::green;
    }));
}

TEST(StageSpec, ClearWorkingRemovesOnlyTheWorkingStageFile)
{
    const QString dir = kivo::test::freshFolder();
    for (const char* name : { "A.mov", "A.stage.json", "A.stage.working.json", "B.stage.working.json" })
        ASSERT_TRUE(platform::files::writeAtomically(dir + "/" + name, "{}"));
    StageSpec::clearWorking(dir + "/A.mov");
    EXPECT_EQ(QDir(dir).entryList(QDir::Files, QDir::Name),
        (QStringList { "A.mov", "A.stage.json", "B.stage.working.json" }));
    StageSpec::clearWorking(dir + "/A.mov"); // nothing left to remove: no complaint
    StageSpec::clearWorking(dir + "/missing/C.mov");
    {
        platform::files::FailWrites fail(dir);
        StageSpec::clearWorking(dir + "/B.mov");
    }
    EXPECT_TRUE(QFile::exists(dir + "/B.stage.working.json"));
}
