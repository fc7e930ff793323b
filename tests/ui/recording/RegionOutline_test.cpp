// The region outline's rule: when it stands, and where.

#include "ui/recording/RegionOutlineController.h"

#include <gtest/gtest.h>

using Surfaces::RegionOutlineController;
using Kind = RecordingController::Phase::Kind;

TEST(RegionOutline, OnlyAnAreaIsOutlinedWhileCountedInOrRolling)
{
    const QRectF rect(100, 50, 800, 600);
    struct Row {
        const char* name;
        CaptureSubject subject;
        Kind phase;
        std::optional<int> countdown;
        bool shown;
    };
    const platform::screen::ShareableWindow window { 7, false, QRectF(0, 0, 400, 300), "t", "a", 1 };
    const platform::devices::CaptureDevice device { "d", "Pixel", platform::devices::CaptureDevice::Kind::pluggedIn,
        "/dev/x", "fake", false };
    const std::vector<Row> rows {
        { "area counting", CaptureSubject::area(rect), Kind::starting, 3, true },
        { "area starting without a countdown", CaptureSubject::area(rect), Kind::starting, std::nullopt, false },
        { "area rolling", CaptureSubject::area(rect), Kind::rolling, std::nullopt, true },
        { "area staging", CaptureSubject::area(rect), Kind::staging, std::nullopt, false },
        { "area failed", CaptureSubject::area(rect), Kind::failed, std::nullopt, false },
        { "area idle", CaptureSubject::area(rect), Kind::idle, std::nullopt, false },
        { "empty area rolling", CaptureSubject::area(QRectF()), Kind::rolling, std::nullopt, false },
        { "display rolling", CaptureSubject::display(), Kind::rolling, std::nullopt, false },
        { "display counting", CaptureSubject::display(), Kind::starting, 2, false },
        { "window rolling", CaptureSubject::window(window), Kind::rolling, std::nullopt, false },
        { "device rolling", CaptureSubject::device(device), Kind::rolling, std::nullopt, false },
    };
    for (const Row& row : rows) {
        const auto area = RegionOutlineController::outlinedArea(row.subject, row.phase, row.countdown);
        EXPECT_EQ(area.has_value(), row.shown) << row.name;
        if (area)
            EXPECT_EQ(*area, rect) << row.name;
    }
}

TEST(RegionOutline, TheBandLiesWhollyOutsideTheArea)
{
    // 800 x 600 at (100, 50), y down: the panel reaches 3 points beyond every side.
    EXPECT_EQ(RegionOutlineController::panelFrame(QRectF(100, 50, 800, 600)), QRectF(97, 47, 806, 606));
    // An area given in root pixels at twice the scale is outlined in points.
    const auto area = RegionOutlineController::outlinedArea(
        CaptureSubject::area(QRectF(200, 100, 1600, 1200)), Kind::rolling, std::nullopt, 2);
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(*area, QRectF(100, 50, 800, 600));
}
