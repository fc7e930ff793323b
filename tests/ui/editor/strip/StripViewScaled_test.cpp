// kivo-test-needs: display pulse
// The strip at twice the scale, as on a high-density screen: every size doubles and the
// film, glyphs and lip stay sharp. Compared with tests/ui/editor/strip/references; look
// at the picture before committing it.

#include "StripStage.h"
#include "support/ViewStage.h"

namespace
{

// Set before the application object exists.
const bool kScaledSoftwareGL = kivo::test::drawInSoftware(2);

} // namespace

TEST(StripViewScaled, EveryPillAtTwiceTheScale)
{
    strip_test::StripStage stage;
    ASSERT_TRUE(stage.strip);
    const QImage picture = stage.settled();
    EXPECT_EQ(picture.size(), stage.window.size() * 2);
    EXPECT_TRUE(kivo::test::matchesReference(strip_test::kFolder, "strip-every-pill-scale-2", picture));
}
