// kivo-test-needs: display
// The staged moment at twice the scale, as on a high-density screen: the card, the pill
// and its texts double and nothing is cut or blurred. Compared with
// tests/ui/recording/references; look at the picture before committing it.

#include "StagedMomentViewRig.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"

using namespace staged_moment_test;

namespace
{

// Set before the application object exists.
const bool kScaledSoftwareGL = kivo::test::drawInSoftware(2);

} // namespace

TEST(StagedMomentViewScaled, ThePillAtTwiceTheScale)
{
    ASSERT_TRUE(kScaledSoftwareGL);
    ViewMoment moment(true, 2);
    ASSERT_TRUE(moment.root);
    moment.choreographer->planReady(QStringLiteral("Already edited \u00B7 Trimmed the ends \u00B7 2 zooms"));
    moment.choreographer->start();
    moment.clock->runTo(1.4);
    const QImage picture = moment.view.settled();
    EXPECT_EQ(picture.size(), QSize(1280, 800));
    EXPECT_TRUE(kivo::test::matchesReference(
        QStringLiteral("tests/ui/recording/references"), QStringLiteral("staged-moment-pill-scale-2"), picture));
}
