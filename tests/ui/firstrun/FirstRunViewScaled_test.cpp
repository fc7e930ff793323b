// kivo-test-needs: display
// The first run's permissions step at twice the scale, as on a high-density screen:
// every size doubles and nothing is cut or blurred. Compared with
// tests/ui/firstrun/references; look at the picture before committing it.

#include "FirstRunStage.h"

#include "support/ReferencePicture.h"
#include "support/ViewStage.h"

namespace
{

// Set before the application object exists.
const bool kScaledSoftwareGL = kivo::test::drawInSoftware(2);

} // namespace

TEST(FirstRunViewScaled, PermissionsStepAtTwiceTheScale)
{
    firstrun_test::FirstRunStage stage;
    stage.mic = firstrun_test::Status::denied;
    stage.model.start();
    stage.model.setStep(1);
    const QImage picture = stage.settled();
    EXPECT_EQ(picture.size(), QSize(1120, 1120));
    EXPECT_TRUE(kivo::test::matchesReference(
        QStringLiteral("tests/ui/firstrun/references"), "permissions-on-off-ask-scale-2", picture));
    stage.model.stopPolling();
}
