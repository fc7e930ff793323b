// kivo-test-needs: display
// The library at twice the scale, as on a high-density screen: every size doubles and
// nothing is cut or blurred. Compared with tests/ui/main-window/references; look at the
// picture before committing it.

#include "MainWindowStage.h"

#include "support/ReferencePicture.h"
#include "support/ViewStage.h"

namespace
{

// Set before the application object exists.
const bool kScaledSoftwareGL = kivo::test::drawInSoftware(2);

} // namespace

using kivo::test::kEventCeiling;
using namespace mainwindow_test;

TEST(MainWindowViewScaled, LibraryAtTwiceTheScale)
{
    KIVO_REQUIRE_DISPLAY();
    Library library;
    fill(library.folder, { QStringLiteral("Onboarding walkthrough"), QStringLiteral("Bug 4512 repro") });
    library.open();
    MainWindow4Model& model = *library.model;
    model.refresh();
    ASSERT_EQ(model.cards().size(), 2);
    Stage stage(model);
    for (const Surfaces::LibraryCard& card : model.cards())
        ASSERT_TRUE(waitUntil(
            [&] { return model.posters().contains(card.id) && model.durations().contains(card.id); }, kEventCeiling));
    const QImage picture = stage.settled({ QStringLiteral("countLine") });
    EXPECT_EQ(picture.size(), QSize(2432, 1520));
    EXPECT_TRUE(kivo::test::matchesReference(
        QStringLiteral("tests/ui/main-window/references"), QStringLiteral("library-scale-2"), picture));
}
