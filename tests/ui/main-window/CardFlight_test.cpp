// Where a card's picture flies between the library grid and the editor's preview, and
// when it only fades, as a table over the card's place in the grid.

#include "ui/main-window/CardFlight.h"
#include "ui/main-window/MainWindow4Model.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Surfaces;
using CardFlight::Kind;

namespace
{

const QRectF kViewport(0, 52, 1216, 708);
const QRectF kPreview(120, 80, 960, 540);
const QRectF kCard(28, 100, 270, 152);
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Case {
    const char* what;
    bool opening;
    QRectF card;
    QRectF preview;
    CardFlight::Plan plan;
};

} // namespace

TEST(CardFlight, FliesBetweenACardInSightAndThePreviewElseFades)
{
    const Case cases[] = {
        { "opening from a card in sight", true, kCard, kPreview, { Kind::fly, kCard, kPreview, 1, 1 } },
        { "going back home to it", false, kCard, kPreview, { Kind::fly, kPreview, kCard, 1, 1 } },
        // Half hidden under the top bar, its centre still in the grid: it flies.
        { "card cut by the top edge", true, QRectF(28, -10, 270, 152), kPreview,
            { Kind::fly, QRectF(28, -10, 270, 152), kPreview, 1, 1 } },
        { "card scrolled above the grid", true, QRectF(28, -200, 270, 152), kPreview,
            { Kind::fade, kPreview, kPreview, 0, 1 } },
        { "card scrolled below the grid", false, QRectF(28, 720, 270, 152), kPreview,
            { Kind::fade, kPreview, kPreview, 1, 0 } },
        { "card gone, opening", true, QRectF(), kPreview, { Kind::fade, kPreview, kPreview, 0, 1 } },
        { "card gone, going back", false, QRectF(), kPreview, { Kind::fade, kPreview, kPreview, 1, 0 } },
        { "card not measured", true, QRectF(kNaN, 100, 270, 152), kPreview, { Kind::fade, kPreview, kPreview, 0, 1 } },
        { "card of no size", true, QRectF(28, 100, 0, 0), kPreview, { Kind::fade, kPreview, kPreview, 0, 1 } },
        { "no preview to fly to", true, kCard, QRectF(), {} },
        { "preview not laid out", false, kCard, QRectF(120, 80, 0, 540), {} },
        { "preview not measured", true, kCard, QRectF(120, kNaN, 960, 540), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CardFlight::Plan made = CardFlight::plan(c.opening, c.card, kViewport, c.preview);
        EXPECT_EQ(made.kind, c.plan.kind);
        if (made.kind != Kind::none) {
            EXPECT_EQ(made.from, c.plan.from);
            EXPECT_EQ(made.to, c.plan.to);
            EXPECT_EQ(made.fromOpacity, c.plan.fromOpacity);
            EXPECT_EQ(made.toOpacity, c.plan.toOpacity);
        }
    }
}

TEST(CardFlight, TheViewGetsThePlanByName)
{
    const QVariantMap fly = MainWindow4Model::cardFlight(true, kCard, kViewport, kPreview);
    EXPECT_EQ(fly.value("kind").toString(), "fly");
    EXPECT_EQ(fly.value("from").toRectF(), kCard);
    EXPECT_EQ(fly.value("to").toRectF(), kPreview);
    const QVariantMap fade = MainWindow4Model::cardFlight(false, QRectF(), kViewport, kPreview);
    EXPECT_EQ(fade.value("kind").toString(), "fade");
    EXPECT_EQ(fade.value("fromOpacity").toDouble(), 1);
    EXPECT_EQ(fade.value("toOpacity").toDouble(), 0);
    EXPECT_EQ(MainWindow4Model::cardFlight(true, kCard, kViewport, QRectF()).value("kind").toString(), "none");
}
