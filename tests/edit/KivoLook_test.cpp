#include "edit/KivoLook.h"

#include "edit/EditPlan.h"

#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace
{

KivoLook read(const char* json)
{
    auto value = parseJSONValue(json);
    EXPECT_TRUE(value) << json;
    auto look = KivoLook::fromJSON(*value);
    EXPECT_TRUE(look) << json;
    return look.value_or(KivoLook {});
}

KivoLook with(auto change)
{
    KivoLook look = KivoLook::standard;
    change(look);
    return look;
}

} // namespace

TEST(KivoLook, StandardLookHasTheDocumentedValues)
{
    const KivoLook& s = KivoLook::standard;
    EXPECT_EQ(s.shape, KivoLook::Shape::landscape);
    EXPECT_TRUE(s.clickRings);
    EXPECT_FALSE(s.spotlight);
    EXPECT_TRUE(s.keys);
    EXPECT_FALSE(s.cameraBubble);
    EXPECT_FALSE(s.captions);
    EXPECT_EQ(s.bubbleCorner, KivoLook::Corner::bottomLeft);
    EXPECT_EQ(s.backdrop, KivoLook::Backdrop::dawn);
    EXPECT_EQ(s.padding, 0.5);
    EXPECT_EQ(s.corners, 0.5);
    EXPECT_EQ(s.shadow, 0.6);
    EXPECT_EQ(s.cursorGlide, 0.6);
    EXPECT_TRUE(s.deadAir);
    EXPECT_EQ(s.zoomBlur, 0);
}

TEST(KivoLook, ReadingFallsBackFieldByFieldAndClampsNumbers)
{
    using S = KivoLook::Shape;
    struct Case {
        const char* json;
        KivoLook expected;
    };
    const Case cases[] = {
        { "{}", KivoLook::standard },
        { R"({"padding": 7})", with([](KivoLook& l) { l.padding = 1; }) },
        { R"({"padding": -2})", with([](KivoLook& l) { l.padding = 0; }) },
        { R"({"zoomBlur": 0.35})", with([](KivoLook& l) { l.zoomBlur = 0.35; }) },
        { R"({"shadow": "0.2", "corners": null, "cursorGlide": true})", KivoLook::standard },
        // A shape that names no case, is a number or is null keeps landscape; the other keys still count.
        { R"({"shape": "4:3", "keys": false})", with([](KivoLook& l) { l.keys = false; }) },
        { R"({"shape": 16, "spotlight": true})", with([](KivoLook& l) { l.spotlight = true; }) },
        { R"({"shape": null, "deadAir": false})", with([](KivoLook& l) { l.deadAir = false; }) },
        { R"({"shape": "Phone"})", KivoLook::standard },
        { R"({"shape": "phone"})", with([](KivoLook& l) { l.shape = S::iPhone; }) },
        { R"({"shape": "9:16"})", with([](KivoLook& l) { l.shape = S::vertical; }) },
        { R"({"shape": "1:1"})", with([](KivoLook& l) { l.shape = S::square; }) },
        { R"({"bubbleCorner": "tr", "backdrop": "ember"})", with([](KivoLook& l) {
             l.bubbleCorner = KivoLook::Corner::topRight;
             l.backdrop = KivoLook::Backdrop::ember;
         }) },
        { R"({"backdrop": "sunset"})", KivoLook::standard },
        { R"({"clickRings": 1, "captions": "true", "cameraBubble": true})",
            with([](KivoLook& l) { l.cameraBubble = true; }) },
        { R"({"unknown": 3, "paper": true})", KivoLook::standard },
    };
    for (const Case& c : cases)
        EXPECT_EQ(read(c.json), c.expected) << c.json;
}

TEST(KivoLook, ReadingFailsOnlyWhenTheValueIsNotAnObject)
{
    for (const char* json : { "3", "[]", "[{}]", "\"16:9\"", "null", "true" }) {
        auto look = KivoLook::fromJSON(*parseJSONValue(json));
        ASSERT_FALSE(look) << json;
        EXPECT_NE(look.error().kind, DecodingError::Kind::keyNotFound) << json;
    }
}

TEST(KivoLook, WritesAllKeysInFieldOrderAndReadsBackEqual)
{
    EXPECT_EQ(KivoLook::standard.encodedInFieldOrder().value(),
        R"({"shape":"16:9","clickRings":true,"spotlight":false,"keys":true,"cameraBubble":false,)"
        R"("captions":false,"bubbleCorner":"bl","backdrop":"dawn","padding":0.5,"corners":0.5,)"
        R"("shadow":0.6,"cursorGlide":0.6,"deadAir":true,"zoomBlur":0})");

    // Every case of every enumeration and unusual numbers survive a round trip.
    for (size_t i = 0; i < KivoLook::allBackdrops.size(); ++i) {
        KivoLook look = KivoLook::standard;
        look.shape = KivoLook::allShapes[i % KivoLook::allShapes.size()];
        look.bubbleCorner = KivoLook::allCorners[(i + 1) % KivoLook::allCorners.size()];
        look.backdrop = KivoLook::allBackdrops[i];
        look.clickRings = i % 2;
        look.spotlight = i % 3 == 0;
        look.padding = 1.0 / 3.0;
        look.corners = 0.0625;
        look.zoomBlur = 1;
        look.cursorGlide = i / 7.0;
        auto object = look.toJSON();
        ASSERT_TRUE(object);
        EXPECT_EQ(object->size(), 14);
        EXPECT_EQ(KivoLook::fromJSON(*object).value(), look);
        // Through bytes too, as the saved-looks and edits files hold it.
        auto bytes = look.encodedInFieldOrder();
        ASSERT_TRUE(bytes);
        EXPECT_EQ(KivoLook::fromJSON(*parseJSONValue(*bytes)).value(), look);
    }
}

TEST(KivoLook, RefusesToWriteANumberThatIsNotFinite)
{
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() }) {
        KivoLook look = KivoLook::standard;
        look.shadow = bad;
        auto object = look.toJSON();
        ASSERT_FALSE(object);
        EXPECT_EQ(object.error().key, "shadow");
        EXPECT_FALSE(look.encodedInFieldOrder());
    }
}

TEST(KivoLook, RawValuesNameEveryCaseOnce)
{
    for (auto shape : KivoLook::allShapes)
        EXPECT_EQ(lookShapeFromRawValue(rawValue(shape)), shape);
    for (auto corner : KivoLook::allCorners)
        EXPECT_EQ(lookCornerFromRawValue(rawValue(corner)), corner);
    for (auto backdrop : KivoLook::allBackdrops)
        EXPECT_EQ(lookBackdropFromRawValue(rawValue(backdrop)), backdrop);
    EXPECT_EQ(rawValue(KivoLook::Corner::bottomRight), "br");
    EXPECT_EQ(rawValue(KivoLook::Corner::topLeft), "tl");
    EXPECT_EQ(lookCornerFromRawValue(u"off"), std::nullopt);
    EXPECT_EQ(qHash(KivoLook::Shape::iPhone), qHash(QStringLiteral("phone")));
}

TEST(KivoLook, FittedKeepsThePhoneShapeOnlyOnPhoneKivosAndCaptionsOnlyWhereThereAreSome)
{
    using S = KivoLook::Shape;
    struct Case {
        S shape;
        bool captions;
        bool isPhoneKivo;
        bool hasCaptions;
        S expectedShape;
        bool expectedCaptions;
    };
    const Case cases[] = {
        { S::iPhone, true, false, true, S::landscape, true },
        { S::iPhone, true, true, false, S::iPhone, false },
        { S::iPhone, false, true, true, S::iPhone, false },
        { S::vertical, true, true, true, S::vertical, true },
        { S::square, true, false, false, S::square, false },
        { S::landscape, false, true, true, S::landscape, false },
    };
    for (const Case& c : cases) {
        KivoLook look = KivoLook::standard;
        look.shape = c.shape;
        look.captions = c.captions;
        look.backdrop = KivoLook::Backdrop::meadow;
        look.padding = 0.25;
        KivoLook expected = look;
        expected.shape = c.expectedShape;
        expected.captions = c.expectedCaptions;
        EXPECT_EQ(look.fitted(c.isPhoneKivo, c.hasCaptions), expected)
            << rawValue(c.shape).toStdString() << " phone=" << c.isPhoneKivo << " captions=" << c.hasCaptions;
    }
}

TEST(KivoLook, StageDescriptionOfALook)
{
    const StageSpec standard = KivoLook::standard.stageSpec();
    EXPECT_EQ(standard.backdrop, StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::none));
    EXPECT_EQ(standard.paddingPX, 80);
    EXPECT_EQ(standard.cornersPX, 12);
    EXPECT_EQ(standard.shadowPercent, 48);
    ASSERT_TRUE(standard.card);
    EXPECT_DOUBLE_EQ(standard.card->padding, 0.08);
    EXPECT_DOUBLE_EQ(standard.card->corners, 0.017);
    EXPECT_DOUBLE_EQ(standard.card->shadow, 0.6);
    EXPECT_FALSE(standard.card->backdrop);
    EXPECT_EQ(standard.clickStyle, ClickStyle::ring);
    EXPECT_EQ(standard.cursorSize, 100);
    EXPECT_TRUE(standard.cursorHideWhenIdle);
    EXPECT_FALSE(standard.cursorSpotlight);
    EXPECT_EQ(standard.clickTint, ClickTint::white);
    EXPECT_EQ(standard.zoomStyle, ZoomStyle::smooth);
    EXPECT_EQ(standard.captionLook, StageSpec::CaptionLook::pill);
    EXPECT_EQ(standard.captionSize, StageSpec::CaptionSize::medium);
    EXPECT_EQ(standard.captionPlace, StageSpec::CaptionPlace::bottom);

    struct Case {
        double padding, corners, shadow;
        qint64 paddingPX, cornersPX, shadowPercent;
    };
    const Case cases[] = {
        { 0, 0, 0, 0, 0, 0 },
        { 1, 1, 1, 160, 24, 80 },
        { 0.35, 0.0625, 0.4375, 56, 2, 35 }, // 1.5 rounds away from zero
        { 0.003125, 0.02083, 0.00625, 1, 0, 1 },
    };
    for (const Case& c : cases) {
        KivoLook look = KivoLook::standard;
        look.padding = c.padding;
        look.corners = c.corners;
        look.shadow = c.shadow;
        const StageSpec spec = look.stageSpec();
        EXPECT_EQ(spec.paddingPX, c.paddingPX) << c.padding;
        EXPECT_EQ(spec.cornersPX, c.cornersPX) << c.corners;
        EXPECT_EQ(spec.shadowPercent, c.shadowPercent) << c.shadow;
    }

    // The look's switches reach the stage; the look's own backdrop does not.
    KivoLook look = KivoLook::standard;
    look.clickRings = false;
    look.spotlight = true;
    look.backdrop = KivoLook::Backdrop::desk;
    const StageSpec spec = look.stageSpec();
    EXPECT_EQ(spec.clickStyle, ClickStyle::none);
    EXPECT_TRUE(spec.cursorSpotlight);
    EXPECT_EQ(spec.backdrop.kind, StageSpec::Backdrop::Kind::none);
    // Its JSON form reads back as the same description.
    EXPECT_EQ(StageSpec::fromJSON(spec.toJSON().value()).value(), spec);
}

TEST(KivoLook, StageDescriptionOfEachShapeFittedToEachKivo)
{
    for (auto shape : KivoLook::allShapes) {
        for (bool phone : { false, true }) {
            KivoLook look = KivoLook::standard;
            look.shape = shape;
            look.captions = true;
            const KivoLook fitted = look.fitted(phone, true);
            // The stage description does not depend on the shape: the compositor frames it.
            EXPECT_EQ(fitted.stageSpec(), KivoLook::standard.stageSpec()) << rawValue(shape).toStdString();
            EXPECT_EQ(fitted.shape, shape == KivoLook::Shape::iPhone && !phone ? KivoLook::Shape::landscape : shape);
        }
    }
}

TEST(KivoLook, StageDescriptionOfALookWithANumberThatIsNotFiniteStaysUsable)
{
    KivoLook look = KivoLook::standard;
    look.padding = std::numeric_limits<double>::quiet_NaN();
    look.corners = std::numeric_limits<double>::infinity();
    const StageSpec spec = look.stageSpec();
    EXPECT_EQ(spec.paddingPX, 0);
    EXPECT_EQ(spec.cornersPX, 0);
    EXPECT_EQ(spec.shadowPercent, 48);

    // Finite numbers too large for a whole number saturate instead of wrapping.
    look.padding = 1e300;
    look.corners = -1e300;
    look.shadow = 1.2e17; // 9.6e18, just past the largest whole number
    const StageSpec huge = look.stageSpec();
    EXPECT_EQ(huge.paddingPX, std::numeric_limits<qint64>::max());
    EXPECT_EQ(huge.cornersPX, std::numeric_limits<qint64>::min());
    EXPECT_EQ(huge.shadowPercent, std::numeric_limits<qint64>::max());
}

TEST(KivoLook, LookOfAKivoFromThePreviousVersion)
{
    using K = StageSpec::Backdrop::Kind;
    using B = KivoLook::Backdrop;
    const auto stage = [](StageSpec::Backdrop backdrop, qint64 padding, qint64 corners, qint64 shadow) {
        StageSpec spec;
        spec.backdrop = backdrop;
        spec.paddingPX = padding;
        spec.cornersPX = corners;
        spec.shadowPercent = shadow;
        return std::optional<StageSpec>(spec);
    };
    const auto plan = [](std::optional<QString> corner) {
        EditPlan p;
        p.cameraCorner = corner;
        return p;
    };

    const KivoLook worked = KivoLook::fromKivo3(stage(StageSpec::Backdrop::named(K::gradient), 56, 10, 35), plan({}));
    EXPECT_DOUBLE_EQ(worked.padding, 0.35);
    EXPECT_DOUBLE_EQ(worked.corners, 10.0 / 24.0);
    EXPECT_DOUBLE_EQ(worked.shadow, 0.4375);
    EXPECT_EQ(worked.backdrop, B::dawn);
    EXPECT_DOUBLE_EQ(
        KivoLook::fromKivo3(stage(StageSpec::Backdrop::named(K::none), 200, 0, 0), plan({})).padding, 1.25);

    // Backdrops, with some card value and with none.
    struct BackdropCase {
        StageSpec::Backdrop backdrop;
        B withCard;
        B withoutCard;
    };
    const BackdropCase backdrops[] = {
        { StageSpec::Backdrop::named(K::gradient), B::dawn, B::dawn },
        { StageSpec::Backdrop::named(K::plum), B::dawn, B::dawn },
        { StageSpec::Backdrop::named(K::wallpaper), B::desk, B::desk },
        { StageSpec::Backdrop::named(K::cobalt), B::lagoon, B::lagoon },
        { StageSpec::Backdrop::named(K::ocean), B::lagoon, B::lagoon },
        { StageSpec::Backdrop::named(K::none), B::graphite, B::dawn },
        { StageSpec::Backdrop::named(K::graphite), B::graphite, B::graphite },
        { StageSpec::Backdrop::named(K::slate), B::graphite, B::graphite },
        { StageSpec::Backdrop::solid("FFFFFF"), B::graphite, B::graphite },
        { StageSpec::Backdrop::duo("000000", "FFFFFF"), B::graphite, B::graphite },
        { StageSpec::Backdrop::image("/a.png", 3), B::graphite, B::graphite },
    };
    for (const BackdropCase& c : backdrops) {
        const KivoLook some = KivoLook::fromKivo3(stage(c.backdrop, 1, 0, 0), plan({}));
        EXPECT_EQ(some.backdrop, c.withCard) << int(c.backdrop.kind);
        EXPECT_DOUBLE_EQ(some.padding, 1.0 / 160);
        EXPECT_EQ(some.corners, 0);
        const KivoLook none = KivoLook::fromKivo3(stage(c.backdrop, 0, 0, 0), plan({}));
        EXPECT_EQ(none.backdrop, c.withoutCard) << int(c.backdrop.kind);
        EXPECT_EQ(none.padding, KivoLook::standard.padding);
        EXPECT_EQ(none.shadow, KivoLook::standard.shadow);
    }

    // The camera bubble from the plan's corner code.
    struct CornerCase {
        std::optional<QString> code;
        bool bubble;
        KivoLook::Corner corner;
    };
    const CornerCase corners[] = {
        { QStringLiteral("off"), false, KivoLook::Corner::bottomLeft },
        { std::nullopt, true, KivoLook::Corner::bottomLeft },
        { QStringLiteral("tr"), true, KivoLook::Corner::topRight },
        { QStringLiteral("br"), true, KivoLook::Corner::bottomRight },
        { QStringLiteral("middle"), true, KivoLook::Corner::bottomLeft },
        { QStringLiteral("TL"), true, KivoLook::Corner::bottomLeft },
    };
    for (const CornerCase& c : corners) {
        // Without a stage the look is the standard one apart from the bubble.
        KivoLook expected = KivoLook::standard;
        expected.cameraBubble = c.bubble;
        expected.bubbleCorner = c.corner;
        EXPECT_EQ(KivoLook::fromKivo3(std::nullopt, plan(c.code)), expected) << c.code.value_or("none").toStdString();
    }

    // Clicks and spotlight from the stage; the rest keeps the standard values.
    StageSpec clicks = *stage(StageSpec::Backdrop::named(K::slate), 0, 24, 0);
    clicks.clickStyle = ClickStyle::none;
    clicks.cursorSpotlight = true;
    clicks.captionPlace = StageSpec::CaptionPlace::top;
    KivoLook expected = KivoLook::standard;
    expected.clickRings = false;
    expected.spotlight = true;
    expected.cameraBubble = false;
    expected.padding = 0;
    expected.corners = 1;
    expected.shadow = 0;
    expected.backdrop = B::graphite;
    EXPECT_EQ(KivoLook::fromKivo3(clicks, plan(QStringLiteral("off"))), expected);
    clicks.clickStyle = ClickStyle::highlight;
    EXPECT_TRUE(KivoLook::fromKivo3(clicks, plan({})).clickRings);
}
