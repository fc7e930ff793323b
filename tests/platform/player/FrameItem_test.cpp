// kivo-test-needs: display
// The frame item: where a picture lands in fit and fill, and one stream shown by two items
// in a real window, each following the stream's newest picture.

#include "platform/player/FrameItem.h"

#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

using platform::player::FrameItem;
using platform::player::FrameStream;
using Mode = FrameItem::FillMode;

TEST(FrameItem, PlacesThePictureWholeOrFilling)
{
    struct Case {
        QSizeF picture;
        QSizeF box;
        Mode mode;
        QRectF expected;
    };
    const Case cases[] = {
        { { 1600, 900 }, { 800, 800 }, Mode::Fit, { 0, 175, 800, 450 } },
        { { 1600, 900 }, { 800, 800 }, Mode::Fill, { -311.111111, 0, 1422.222222, 800 } },
        { { 900, 1600 }, { 800, 450 }, Mode::Fit, { 273.4375, 0, 253.125, 450 } },
        { { 640, 360 }, { 1280, 720 }, Mode::Fill, { 0, 0, 1280, 720 } },
        { { 0, 360 }, { 1280, 720 }, Mode::Fit, {} },
        { { 640, 360 }, { 0, 720 }, Mode::Fill, {} },
    };
    for (const Case& c : cases) {
        const QRectF placed = FrameItem::placement(c.picture, c.box, c.mode);
        EXPECT_NEAR(placed.x(), c.expected.x(), 1e-4) << c.picture.width() << " in " << c.box.width();
        EXPECT_NEAR(placed.y(), c.expected.y(), 1e-4);
        EXPECT_NEAR(placed.width(), c.expected.width(), 1e-4);
        EXPECT_NEAR(placed.height(), c.expected.height(), 1e-4);
    }
}

namespace
{
// Left half red, right half blue.
QImage halves(QColor left, QColor right)
{
    QImage image(320, 180, QImage::Format_ARGB32_Premultiplied);
    image.fill(left);
    for (int y = 0; y < image.height(); ++y)
        for (int x = image.width() / 2; x < image.width(); ++x)
            image.setPixelColor(x, y, right);
    return image;
}

bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24
        && std::abs(a.blue() - b.blue()) < 24;
}
} // namespace

TEST(FrameItem, TwoItemsShowOneStream)
{
    QQuickWindow window;
    window.setColor(Qt::black);
    window.resize(400, 200);
    FrameStream stream;
    FrameItem fit(window.contentItem());
    fit.setSize(QSizeF(200, 200));
    fit.setSource(&stream);
    FrameItem fill(window.contentItem());
    fill.setPosition(QPointF(200, 0));
    fill.setSize(QSizeF(200, 200));
    fill.setFillMode(Mode::Fill);
    fill.setSource(&stream);
    window.show();

    stream.publish(halves(Qt::red, Qt::blue), 0);
    QImage shot;
    const auto showing = [&](QColor left, QColor right) {
        return kivo::test::waitUntil(
            [&] {
                shot = window.grabWindow();
                if (shot.isNull())
                    return false;
                // Fit: the picture whole in a band from y 43.75 to 156.25, black above it.
                // Fill: the picture's middle over the whole item, so its halves meet in the middle.
                return near(shot.pixelColor(50, 100), left) && near(shot.pixelColor(150, 100), right)
                    && near(shot.pixelColor(100, 20), Qt::black) && near(shot.pixelColor(210, 20), left)
                    && near(shot.pixelColor(390, 180), right);
            },
            20000);
    };
    EXPECT_TRUE(showing(Qt::red, Qt::blue));
    // A new picture reaches both.
    stream.publish(halves(Qt::green, Qt::yellow), 1);
    const bool shown = showing(Qt::green, Qt::yellow);
    EXPECT_TRUE(shown);
    // A failing run keeps what was drawn beside the build.
    if (!shown && !shot.isNull())
        shot.save(QStringLiteral("FrameItem-failed.png"));
}

TEST(FrameItem, IsMadeFromQml)
{
    FrameItem::registerQmlType();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Kivo.Player 1.0\nFrameItem { fillMode: FrameItem.Fill }", QUrl());
    std::unique_ptr<QObject> made(component.create());
    ASSERT_TRUE(made) << component.errorString().toStdString();
    auto* item = qobject_cast<FrameItem*>(made.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->fillMode(), Mode::Fill);
}
