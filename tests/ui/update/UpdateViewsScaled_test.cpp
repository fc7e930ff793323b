// kivo-test-needs: display
// What's New and the update offer at twice the scale, as on a high-density screen:
// every size doubles and nothing is cut. Compared with tests/ui/update/references;
// look at the pictures before committing them.

#include "UpdateStage.h"

#include "ui/update/UpdateWindowModel.h"
#include "ui/update/WhatsNewModel.h"

#include "support/ReferencePicture.h"
#include "support/ViewStage.h"

namespace
{

// Set before the application object exists.
const bool kScaledSoftwareGL = kivo::test::drawInSoftware(2);

const QString kFolder = QStringLiteral("tests/ui/update/references");

} // namespace

TEST(UpdateViewsScaled, WhatsNewAndTheOfferAtTwiceTheScale)
{
    KIVO_REQUIRE_DISPLAY();
    Surfaces::WhatsNewModel whatsNew;
    whatsNew.setCurrentVersion("4.1.0");
    whatsNew.setJustUpdated(true);
    whatsNew.setArrived(Changelog::entries()[0]);
    update_test::Stage list(Surfaces::UpdateViewModule::whatsNewUrl(), whatsNew, QSize(520, 620));
    const QImage listPicture = list.settled();
    EXPECT_EQ(listPicture.size(), QSize(1040, 1240));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "whatsnew-updated-scale-2", listPicture));

    Surfaces::UpdateWindowModel offer;
    offer.setCurrentVersion("4.1.0");
    offer.show(Surfaces::UpdateWindowPhase::offer, "4.2", "Captions in more languages.\nA steadier camera bubble.");
    update_test::Stage window(Surfaces::UpdateViewModule::updateWindowUrl(), offer, QSize(540, 380));
    const QImage offerPicture = window.settled();
    EXPECT_EQ(offerPicture.size(), QSize(1080, 760));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "update-offer-scale-2", offerPicture));
}
