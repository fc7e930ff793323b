#include "capture/CaptureQuality.h"

#include "platform/screen/DisplayID.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
} // namespace

void PrintTo(const QSizeF& size, std::ostream* os)
{
    *os << size.width() << " x " << size.height();
}

TEST(CaptureQualityValue, RawValuesAndBoxesInCaseOrder)
{
    QStringList raws;
    for (const CaptureQuality q : CaptureQuality::allCases()) {
        raws << q.rawValue();
        EXPECT_EQ(CaptureQuality::fromRawValue(q.rawValue()), q);
    }
    EXPECT_EQ(raws, (QStringList { "native", "2160p", "1440p", "1080p", "720p" }));
    EXPECT_EQ(CaptureQuality::fromRawValue("4k"), std::nullopt);
    EXPECT_EQ(CaptureQuality::native.box(), std::nullopt);
    EXPECT_EQ(CaptureQuality::p2160.box(), QSizeF(3840, 2160));
    EXPECT_EQ(CaptureQuality::p1440.box(), QSizeF(2560, 1440));
    EXPECT_EQ(CaptureQuality::p1080.box(), QSizeF(1920, 1080));
    EXPECT_EQ(CaptureQuality::p720.box(), QSizeF(1280, 720));
}

TEST(CaptureQualitySize, OutputSizeIsPointsTimesScaleFitted)
{
    const struct {
        CaptureQuality quality;
        QSizeF points;
        double scale;
        QSizeF pixels;
    } cases[] = {
        { CaptureQuality::p1080, { 1512, 982 }, 2, { 1662, 1080 } },
        { CaptureQuality::native, { 1440, 900 }, 2, { 2880, 1800 } },
        { CaptureQuality::native, { 1440, 900 }, 0, { 1440, 900 } },
        { CaptureQuality::native, { 1440, 900 }, kNaN, { 1440, 900 } },
        { CaptureQuality::native, { 1440, 900 }, -2, { 1440, 900 } },
        { CaptureQuality::native, { 1440, 900 }, kInfinity, { 1440, 900 } },
        { CaptureQuality::native, { 1441, 901 }, 1, { 1440, 900 } },
        { CaptureQuality::native, { 1000, 500 }, 1.5, { 1500, 750 } },
        { CaptureQuality::p2160, { 1920, 1080 }, 2, { 3840, 2160 } },
        { CaptureQuality::p720, { 1920, 1080 }, 1, { 1280, 720 } },
        { CaptureQuality::p720, { 1080, 1920 }, 1, { 720, 1280 } }, // portrait source, portrait box
        { CaptureQuality::p1080, { 800, 600 }, 1, { 800, 600 } },
        { CaptureQuality::p1080, { 0, 600 }, 2, { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.quality.rawValue().toStdString() << " " << c.points.width() << "x"
                                        << c.points.height() << " @" << c.scale);
        EXPECT_EQ(c.quality.outputSize(c.points, c.scale), c.pixels);
    }
}

TEST(CaptureQualitySize, FitShrinksButNeverEnlarges)
{
    const struct {
        const char* name;
        QSizeF source;
        std::optional<QSizeF> box;
        QSizeF fitted;
    } cases[] = {
        { "portrait source turns the box", { 1080, 1920 }, QSizeF(1920, 1080), { 1080, 1920 } },
        { "portrait source shrinks into the turned box", { 2160, 3840 }, QSizeF(1920, 1080), { 1080, 1920 } },
        { "square source keeps the box", { 3000, 3000 }, QSizeF(1920, 1080), { 1080, 1080 } },
        { "smaller source is kept", { 1280, 720 }, QSizeF(3840, 2160), { 1280, 720 } },
        { "wider than the box: width decides", { 3840, 1000 }, QSizeF(1920, 1080), { 1920, 500 } },
        { "taller than the box: height decides", { 2000, 1600 }, QSizeF(1920, 1080), { 1350, 1080 } },
        { "odd result made even", { 3025, 1965 }, QSizeF(1920, 1080), { 1662, 1080 } },
        { "no box", { 2881, 1801 }, std::nullopt, { 2880, 1800 } },
        { "box side below 1 is no box", { 3000, 2000 }, QSizeF(0.5, 1080), { 3000, 2000 } },
        { "box side not finite is no box", { 3000, 2000 }, QSizeF(kInfinity, 1080), { 3000, 2000 } },
        { "tiny source", { 0.5, 600 }, std::nullopt, { 0, 0 } },
        { "NaN source", { kNaN, 600 }, QSizeF(1920, 1080), { 0, 0 } },
        { "infinite source", { kInfinity, 600 }, std::nullopt, { 0, 0 } },
        { "one pixel wide: fits, then too small to be even", { 1, 600 }, std::nullopt, { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureQuality::fit(c.source, c.box), c.fitted);
    }
}

TEST(CaptureQualitySize, EvenSizeRoundsDownOrGivesZero)
{
    const struct {
        double w, h;
        QSizeF even;
    } cases[] = {
        { 1921.9, 1081.2, { 1920, 1080 } },
        { 2, 2, { 2, 2 } },
        { 3.99, 5, { 2, 4 } },
        { 1000000, 1000000, { 1000000, 1000000 } },
        { 1.5, 800, { 0, 0 } },
        { 800, 1.999, { 0, 0 } },
        { 2000000, 800, { 0, 0 } },
        { 1000000.5, 800, { 0, 0 } },
        { kNaN, 800, { 0, 0 } },
        { 800, -kInfinity, { 0, 0 } },
        { -1920, 1080, { 0, 0 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(CaptureQuality::evenSize(c.w, c.h), c.even);
    }
}

TEST(CaptureQualityScreen, FindsTheScreenByItsDisplayID)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_FALSE(screens.isEmpty());
    for (QScreen* screen : screens)
        EXPECT_EQ(CaptureQuality::screen(platform::screen::displayID(*screen)), screen);

    quint32 unused = 1;
    for (QScreen* screen : screens)
        unused += platform::screen::displayID(*screen);
    EXPECT_EQ(CaptureQuality::screen(unused), nullptr);

    // Ids are stable: the same name always gives the same id, other names others.
    EXPECT_EQ(platform::screen::displayID("DP-1"), platform::screen::displayID(QStringLiteral("DP-1")));
    EXPECT_NE(platform::screen::displayID("DP-1"), platform::screen::displayID("DP-2"));
    EXPECT_EQ(platform::screen::displayID(""), 2166136261u);
}
