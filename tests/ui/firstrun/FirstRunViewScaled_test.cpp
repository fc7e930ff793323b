// kivo-test-needs: display
// The first run's permissions step at twice the scale, as on a high-density screen:
// every size doubles and nothing is cut or blurred. Compared with
// tests/ui/firstrun/references; look at the picture before committing it.

#include "FirstRunStage.h"

#include "support/ReferencePicture.h"

namespace
{

// Set before the application object exists.
const bool kScaledSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_SCALE_FACTOR", "2");
    return true;
}();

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
