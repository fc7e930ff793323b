#include "edit/KivoLook.h"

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
