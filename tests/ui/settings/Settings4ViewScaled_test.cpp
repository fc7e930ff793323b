// kivo-test-needs: display
// The settings window's General pane at twice the scale, as on a high-density screen:
// every size doubles and nothing is cut or blurred. Compared with
// tests/ui/settings/references; look at the picture before committing it.

#include "SettingsStage.h"

#include "support/ReferencePicture.h"
#include "support/ViewStage.h"

namespace
{

// Set before the application object exists.
const bool kScaledSoftwareGL = kivo::test::drawInSoftware(2);

} // namespace

TEST(Settings4ViewScaled, GeneralPaneAtTwiceTheScale)
{
    settings_test::SettingsStage stage;
    const QImage picture = stage.settled();
    EXPECT_EQ(picture.width(), 1040);
    EXPECT_EQ(picture.height(), stage.window.height() * 2);
    EXPECT_TRUE(
        kivo::test::matchesReference(QStringLiteral("tests/ui/settings/references"), "general-scale-2", picture));
}
