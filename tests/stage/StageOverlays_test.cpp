// The text overlays (classic keycaps and caption, version-4 keycaps and captions)
// and the version-4 bubble pieces, measured on the pictures they draw.

#include "stage/Kivo4Keycaps.h"
#include "stage/Kivo4Overlays.h"
#include "stage/StageText.h"
#include "stage/StagingEngineText.h"

#include "support/TestSupport.h"

#include <QPainter>

#include <cmath>

namespace
{

QImage clearCanvas(QSizeF canvas)
{
    QImage image(canvas.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The bounding box of pixels whose alpha exceeds `above`, in y-up canvas terms.
QRectF drawnArea(const QImage& image, int above = 0)
{
    int top = image.height(), bottom = -1, left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(row[x]) > above) {
                top = std::min(top, y);
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (bottom < 0)
        return {};
    return QRectF(left, image.height() - bottom - 1, right - left + 1, bottom - top + 1);
}

int maxAlpha(const QImage& image)
{
    int most = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, qAlpha(row[x]));
    }
    return most;
}

const QSizeF k1280(1280, 720);

} // namespace

TEST(ClassicKeycaps, FadeAfterASecondAndAreGoneAtAlmostNothing)
{
    const std::vector<KeyEvent> key { { 1000, QStringLiteral("K") } };
    const struct {
        double time;
        int alpha; // of the badge's fill, about
    } cases[] = { { 1.5, 219 }, { 0.5, 219 }, { 2.15, 110 }, { 2.298, 0 } }; // 0.86 of 255, then half
    for (const auto& c : cases) {
        QImage frame = clearCanvas(k1280);
        StagingEngine::compositeKeycaps(key, frame, k1280, c.time, std::nullopt, 0);
        if (c.alpha == 0) {
            EXPECT_EQ(maxAlpha(frame), 0) << c.time;
            continue;
        }
        // Inside the badge, left of its text.
        const QRectF area = drawnArea(frame);
        EXPECT_NEAR(qAlpha(frame.pixel(int(area.left()) + 4, 720 - int(area.center().y()))), c.alpha, 3) << c.time;
    }
}

TEST(ClassicKeycaps, OneBadgeSitsCentredAboveTheBottomAndAWideRowShrinksOrDrops)
{
    const std::vector<KeyEvent> one { { 0, QStringLiteral("\u2318K") } };
    for (const auto& [scale, inset, unit, lift] : { std::tuple { std::optional<double>(), 0.0, 1.0, 0.0 },
             std::tuple { std::optional<double>(2.0), 10.0, 2.0, 10.0 },
             std::tuple { std::optional<double>(-1.0), -5.0, 1.0, 0.0 },
             std::tuple { std::optional<double>(INFINITY), double(INFINITY), 1.0, 0.0 } }) {
        QImage frame = clearCanvas(k1280);
        StagingEngine::compositeKeycaps(one, frame, k1280, 0.2, scale, inset);
        const QRectF area = drawnArea(frame);
        const double h = 46 * unit;
        EXPECT_NEAR(area.top(), 64 * unit + lift, 1.5);
        EXPECT_NEAR(area.height(), h, 1.5);
        EXPECT_NEAR(area.width(), StagingEngine::keycapWidth(one[0].caption, h), 2);
        EXPECT_NEAR(area.center().x(), 640, 1);
    }
    EXPECT_DOUBLE_EQ(StagingEngine::keycapWidth(QString(), 46), 46);

    // Eight wide keys do not fit at 0.6: the earliest go until the rest fits.
    std::vector<KeyEvent> many;
    for (int i = 0; i < 8; ++i)
        many.push_back({ i, QStringLiteral("Space%1").arg(i) });
    QImage frame = clearCanvas(QSizeF(640, 360));
    StagingEngine::compositeKeycaps(many, frame, QSizeF(640, 360), 0.5, 1.0, 0);
    const QRectF row = drawnArea(frame);
    EXPECT_LE(row.width(), 0.92 * 640);
    EXPECT_GE(row.height(), 0.6 * 46 - 2);

    // A key too wide for the canvas even when shrunk leaves the frame as it was.
    QImage tiny = clearCanvas(QSizeF(4, 40));
    StagingEngine::compositeKeycaps({ { 0, QStringLiteral("Escape") } }, tiny, QSizeF(4, 40), 0.5, 1.0, 0);
    EXPECT_EQ(maxAlpha(tiny), 0);
}

TEST(ClassicCaption, PlacesItsBoxAtTheBottomOrTopAndShrinksALongLine)
{
    using Look = StageSpec::CaptionLook;
    using Place = StageSpec::CaptionPlace;
    const QString line = QStringLiteral("Hello there");
    for (const auto look : StageSpec::allCaptionLooks) {
        for (const auto place : StageSpec::allCaptionPlaces) {
            QImage frame = clearCanvas(k1280);
            StagingEngine::compositeCaption(
                line, frame, k1280, look, StageSpec::CaptionSize::medium, place, std::nullopt, 0);
            const QRectF area = drawnArea(frame);
            ASSERT_FALSE(area.isEmpty());
            // The box's edge (the bold look has none: its text sits inside a 6-unit margin).
            const double slack = look == Look::bold ? 16 : 1.01;
            if (place == Place::top)
                EXPECT_NEAR(720 - area.bottom(), 64, slack);
            else
                EXPECT_NEAR(area.top(), 118, slack);
            EXPECT_NEAR(area.center().x(), 640, 1.5);
        }
    }
    QImage frame = clearCanvas(k1280);
    StagingEngine::compositeCaption(QString(400, QLatin1Char('W')), frame, k1280, Look::pill,
        StageSpec::CaptionSize::large, Place::bottom, std::nullopt, 0);
    EXPECT_NEAR(drawnArea(frame).width(), 0.82 * 1280, 1.5);
}

TEST(Kivo4Keycaps, LabelsSpringAndTheKeyShown)
{
    const struct {
        const char* caption;
        QStringList labels;
    } labels[] = {
        { "\u2318\u21E7K", { "\u2318", "\u21E7", "K" } },
        { "\u2318\u23CE", { "\u2318", "\u21A9" } },
        { "\u2318\u2318", { "\u2318", "\u2318" } },
        { "K\u2318", { "K\u2318" } },
        { "Tab", { "Tab" } },
        { "", {} },
    };
    for (const auto& c : labels)
        EXPECT_EQ(Kivo4Keycaps::keys(QString::fromUtf8(c.caption)), c.labels) << c.caption;

    for (const auto& [t, s] : { std::pair { 0.05, 0.1769 }, std::pair { 0.1, 0.5174 }, std::pair { 0.3, 1.1146 },
             std::pair { 0.5, 0.9909 }, std::pair { 0.0, 0.0 }, std::pair { 3.0, 1.0 } })
        EXPECT_NEAR(Kivo4Keycaps::spring(t, 0.46, 0.56), s, 5e-4) << t;
    EXPECT_DOUBLE_EQ(Kivo4Keycaps::spring(0.2, 0.46, 1.5), Kivo4Keycaps::spring(0.2, 0.46, 0.999));

    const std::vector<KeyEvent> events { { 1000, "A" }, { 1000, "B" }, { 200, "C" } };
    const auto shown = Kivo4Keycaps::showing(events, 1.2);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->first.caption, "A");
    EXPECT_NEAR(shown->second, 0.2, 1e-12);
    EXPECT_FALSE(Kivo4Keycaps::showing({ { 0, "A" } }, 1.5));
    EXPECT_FALSE(Kivo4Keycaps::showing({ { 2000, "A" } }, 1.5));
}

TEST(Kivo4Keycaps, SettledRowStandsAboveTheBottomAndFadesAtTheEnd)
{
    const std::vector<KeyEvent> key { { 0, QStringLiteral("\u2318K") } };
    for (const auto& [canvas, boost, bottom] :
        { std::tuple { QSizeF(1920, 1080), 1.0, 48.0 }, std::tuple { QSizeF(1080, 1920), 1.5, 72.0 } }) {
        QImage frame = clearCanvas(canvas);
        Kivo4Keycaps::composite(key, frame, canvas, 1.0, boost);
        // The caps are opaque dark; the shadow around them is faint.
        const QRectF caps = drawnArea(frame, 150);
        EXPECT_NEAR(caps.top(), bottom, 1.5);
        EXPECT_NEAR(caps.height(), 42 * std::min(canvas.width(), canvas.height()) / 825 * boost, 1.5);
        EXPECT_NEAR(caps.center().x(), canvas.width() / 2, 1.5);
    }
    // At age 0 and at 1.5 s nothing shows; at 1.49 s it is nearly gone.
    for (const auto& [t, most] : { std::pair { 0.0, 0 }, std::pair { 1.5, 0 }, std::pair { 1.49, 12 } }) {
        QImage frame = clearCanvas(QSizeF(1920, 1080));
        Kivo4Keycaps::composite(key, frame, QSizeF(1920, 1080), t, 1);
        EXPECT_LE(maxAlpha(frame), most) << t;
    }
}

TEST(Kivo4Captions, WrapAndStackPillsFromTheBottom)
{
    EXPECT_TRUE(Kivo4Overlays::captionLines(QStringLiteral("   \t "), 1920, 2.4).isEmpty());
    EXPECT_FALSE(Kivo4Overlays::captionLayout(QStringLiteral("  "), QSizeF(1920, 1080), 2.4));
    EXPECT_FALSE(Kivo4Overlays::captionLayout(QStringLiteral("Hi"), QSizeF(1920, 1080), 0));
    EXPECT_EQ(
        Kivo4Overlays::captionLines(QStringLiteral("one two  three"), 0, 1), QStringList({ "one", "two", "three" }));

    const double u = 2.4;
    const auto one = Kivo4Overlays::captionLayout(QStringLiteral("Hello world"), QSizeF(1920, 1080), u);
    ASSERT_TRUE(one);
    const QFontMetricsF m = stage::textMetrics(Kivo4Overlays::captionFont(u));
    ASSERT_EQ(one->pills.size(), 1u);
    EXPECT_NEAR(one->pills[0].center().y(), 85.44, 1e-9);
    EXPECT_NEAR(one->pills[0].width(), m.horizontalAdvance(QStringLiteral("Hello world")) + 52.8, 1e-9);
    EXPECT_NEAR(one->pills[0].center().x(), 960, 1e-9);
    EXPECT_DOUBLE_EQ(one->inset, 52.8);

    QString longText;
    for (int i = 0; i < 40; ++i)
        longText += QStringLiteral("word%1 ").arg(i);
    const auto two = Kivo4Overlays::captionLayout(longText, QSizeF(1280, 720), 1.6);
    const QFontMetricsF small = stage::textMetrics(Kivo4Overlays::captionFont(1.6));
    ASSERT_TRUE(two);
    ASSERT_GE(two->lines.size(), 2);
    const qsizetype n = two->lines.size();
    EXPECT_NEAR(two->pills.back().center().y(), 22 * 1.6 + 0.5 * 27.2 * 1.6, 1e-9);
    EXPECT_NEAR(two->pills[size_t(n - 2)].center().y() - two->pills.back().center().y(), 27.2 * 1.6, 1e-9);
    for (const auto& line : two->lines)
        EXPECT_LE(small.horizontalAdvance(line), 0.84 * 1280 - 22 * 1.6);

    // The pills drawn land where the layout says.
    QImage frame = clearCanvas(QSizeF(1920, 1080));
    Kivo4Overlays::caption(QStringLiteral("Hello world"), frame, QSizeF(1920, 1080), u);
    const QRectF drawn = drawnArea(frame);
    EXPECT_NEAR(drawn.center().y(), 85.44, 1.5);
    EXPECT_NEAR(drawn.width(), one->pills[0].width(), 2);
}

TEST(Kivo4Bubble, RectsDecorationAndDiscs)
{
    EXPECT_EQ(Kivo4Overlays::bubbleRect(QSizeF(1920, 1080), KivoLook::Corner::topRight, false),
        QRectF(1585.2, 54, 280.8, 280.8));
    const QRectF vertical = Kivo4Overlays::bubbleRect(QSizeF(1080, 1920), KivoLook::Corner::bottomLeft, true);
    EXPECT_NEAR(vertical.x(), 54, 1e-9);
    EXPECT_NEAR(vertical.y(), 1542, 1e-9);
    EXPECT_NEAR(vertical.width(), 324, 1e-9);

    const QSizeF canvas(320, 180);
    EXPECT_EQ(maxAlpha(Kivo4Overlays::bubbleDecoration(QRectF(100, 50, 60, 60), 0, canvas)), 0);
    EXPECT_EQ(maxAlpha(Kivo4Overlays::bubbleDecoration(QRectF(100, 50, 0, 0), 1, canvas)), 0);
    const QImage decoration = Kivo4Overlays::bubbleDecoration(QRectF(100, 50, 60, 60), 1, canvas);
    // The rim shows 3 units round the bubble; the shadow falls below it.
    const QRectF rim = drawnArea(decoration, 200);
    EXPECT_NEAR(rim.width(), 66, 1.5);
    EXPECT_NEAR(rim.center().x(), 130, 0.6);
    const QRectF shadow = drawnArea(decoration, 2);
    EXPECT_LT(shadow.top(), rim.top() - 8);

    QImage dot = clearCanvas(QSizeF(8, 8));
    {
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        Kivo4Overlays::disc(p, QPointF(4, 4), 0.3, Qt::white);
    }
    EXPECT_GT(maxAlpha(dot), 0);
    EXPECT_LE(drawnArea(dot).width(), 2);
}
