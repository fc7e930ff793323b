// kivo-test-needs: display
// The share sheet at twice the scale, as on a high-density screen: every size doubles
// and nothing is cut or blurred. Compared with tests/ui/share/references; look at the
// picture before committing it.

#include "ShareRig.h"

#include "support/ReferencePicture.h"

using kivo::test::kEventCeiling;

namespace
{

// Set before the application object exists.
const bool kScaled = [] {
    qputenv("QT_SCALE_FACTOR", "2");
    return true;
}();

} // namespace

TEST(ShareSheetScaled, ChoosingAtTwiceTheScale)
{
    kivo::test::FixtureKivo spec;
    spec.size = QSize(320, 180);
    spec.seconds = 2;
    share_test::ShareRig rig(spec);
    rig.show(QStringLiteral("Standup demo"));
    ASSERT_TRUE(share_test::waitUntil([&] { return rig.model->drawnPosterShown(); }, kEventCeiling));
    const QImage picture = rig.settled();
    EXPECT_EQ(picture.width(), 2 * 580);
    EXPECT_EQ(picture.height(), 2 * rig.window()->height());
    EXPECT_TRUE(kivo::test::matchesReference(QStringLiteral("tests/ui/share/references"), "choosing-scale-2", picture));
}
