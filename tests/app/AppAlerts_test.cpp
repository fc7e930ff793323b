// kivo-test-needs: display
//
// The app's alerts come up as the kit's alert window: the updater's answers to Check for
// Updates… in a copy that cannot update itself and during a recording, and a record
// refused while the kivos folder moves, told once however often Record is pressed.

#include "app/AppAlerts.h"
#include "app/UpdateChecker.h"
#include "library/folders/KivosFolderPause.h"
#include "platform/defaults/Defaults.h"
#include "recording/RecordingController.h"
#include "ui/windows/AlertWindow.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;
using Surfaces::AlertWindow::setShownObserver;

namespace
{

struct Shown {
    QString title;
    QString informative;
    QStringList buttons;
};

QString textOf(QQuickItem* item, const QString& name)
{
    if (!item)
        return {};
    if (item->objectName() == name)
        return item->property("text").toString();
    for (QQuickItem* child : item->childItems())
        if (const QString found = textOf(child, name); !found.isNull())
            return found;
    return {};
}

// Notes each alert once it is on screen and answers it with Return.
struct Answerer {
    QList<Shown> shown;
    Answerer()
    {
        setShownObserver([this](QQuickWindow& window) {
            QTimer::singleShot(0, &window, [this, &window] {
                EXPECT_TRUE(waitUntil([&] { return window.isExposed(); }, kEventCeiling));
                QStringList buttons;
                for (int i = 0; i < 3; ++i)
                    if (const QString b = textOf(window.contentItem(), QStringLiteral("button%1").arg(i)); !b.isNull())
                        buttons << b;
                shown << Shown { window.title(), textOf(window.contentItem(), QStringLiteral("informative")), buttons };
                for (QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
                    QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier);
                    QCoreApplication::sendEvent(&window, &key);
                }
            });
        });
    }
    ~Answerer() { setShownObserver({}); }
};

} // namespace

TEST(AppAlerts, TheUpdatersAnswersToCheckForUpdatesAreAlerts)
{
    KIVO_REQUIRE_DISPLAY();
    RecordingController& recording = RecordingController::shared();
    UpdateChecker updates(platform::Defaults::standard());
    AppAlerts::install(recording, updates);
    Answerer answerer;

    // Recording: the check waits for the kivo to finish.
    updates.notePhase(RecordingController::Phase::Kind::rolling);
    updates.checkFromMenu();
    // No updater in this copy: it cannot update itself.
    updates.notePhase(RecordingController::Phase::Kind::idle);
    updates.checkFromMenu();

    ASSERT_EQ(answerer.shown.size(), 2);
    EXPECT_EQ(answerer.shown[0].title, QStringLiteral("Kivo is recording"));
    EXPECT_EQ(answerer.shown[0].informative, UpdateChecker::recordingSentence());
    EXPECT_EQ(answerer.shown[1].title, QStringLiteral("Kivo cannot update itself"));
    EXPECT_EQ(answerer.shown[1].informative, updates.status().sentence);
    EXPECT_TRUE(answerer.shown[1].informative.startsWith(QStringLiteral("Kivo's updater did not start in this copy")));
    for (const Shown& s : answerer.shown)
        EXPECT_EQ(s.buttons, QStringList { QStringLiteral("OK") });
}

TEST(AppAlerts, ARecordRefusedWhileTheKivosFolderMovesIsToldOnce)
{
    KIVO_REQUIRE_DISPLAY();
    RecordingController& recording = RecordingController::shared();
    UpdateChecker updates(platform::Defaults::standard());
    AppAlerts::install(recording, updates);
    Answerer answerer;
    {
        KivosFolderPause::Hold moving;
        recording.record(std::nullopt);
        recording.record(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return !answerer.shown.isEmpty(); }, kEventCeiling));
        EXPECT_TRUE(waitUntil([] { return Surfaces::AlertWindow::shown().isEmpty(); }, kEventCeiling));
        EXPECT_EQ(recording.phase().kind(), RecordingController::Phase::Kind::idle);
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(answerer.shown.size(), 1) << "two presses of Record while it moves make one alert";
    EXPECT_EQ(answerer.shown[0].title, QStringLiteral("Kivo cannot record yet"));
    EXPECT_EQ(answerer.shown[0].informative, RecordingController::folderMovingSentence());
    EXPECT_EQ(answerer.shown[0].buttons, QStringList { QStringLiteral("OK") });
}

TEST(AppAlerts, TheVoiceoversAQuitLeftBehindAreToldOnceSalvaged)
{
    KIVO_REQUIRE_DISPLAY();
    // A controller of its own: the shared one carries the alerts installed above.
    RecordingController recording;
    UpdateChecker updates(platform::Defaults::standard());
    AppAlerts::install(recording, updates);
    Answerer answerer;
    const QStringList sentences { QStringLiteral("A voiceover was still recording when Kivo last quit. 4.5 seconds of "
                                                 "it survived."),
        QStringLiteral("\u201Cx (damaged).caf\u201D was left behind.") };
    recording.setVoiceoverSalvageSentences({});
    QCoreApplication::processEvents();
    EXPECT_TRUE(answerer.shown.isEmpty()) << "nothing salvaged, nothing told";
    recording.setVoiceoverSalvageSentences(sentences);
    ASSERT_TRUE(waitUntil([&] { return !answerer.shown.isEmpty(); }, kEventCeiling));
    EXPECT_TRUE(waitUntil([] { return Surfaces::AlertWindow::shown().isEmpty(); }, kEventCeiling));
    ASSERT_EQ(answerer.shown.size(), 1);
    // The window manager cuts a long title, so every sentence goes in the body.
    EXPECT_EQ(answerer.shown[0].title, QStringLiteral("Unfinished voiceover recording"));
    EXPECT_EQ(answerer.shown[0].informative, sentences.join(QStringLiteral("\n\n")));
    EXPECT_EQ(answerer.shown[0].buttons, QStringList { QStringLiteral("OK") });
}
