// The failure alert: what it shows, what its buttons do, and when the presenter shows it.

#include "recording/FailureAlert.h"

#include "support/TestSupport.h"

#include <QCoreApplication>

namespace
{

// Stands in for the recording controller's failed phase and quit flag; a change tells
// the presenter as the controller's change signals will.
struct Controller : FailureAlertHost {
    std::optional<KivoFailure> current;
    bool terminating = false;
    bool relaunchSchedules = true;
    int relaunches = 0;
    FailureAlertPresenter* presenter = nullptr;

    std::optional<KivoFailure> failure() const override { return current; }
    bool isTerminating() const override { return terminating; }
    void dismissFailure() override { set(std::nullopt); }
    bool relaunch() override
    {
        ++relaunches;
        return relaunchSchedules;
    }
    void set(std::optional<KivoFailure> f)
    {
        current = std::move(f);
        if (presenter)
            presenter->stateChanged();
    }
};

// Records what each alert showed and presses the scripted button.
struct Dialogs {
    QList<FailureAlert::Content> shown;
    std::function<int(const FailureAlert::Content&)> press = [](const FailureAlert::Content&) { return 0; };

    Dialogs()
    {
        FailureAlert::setDialog([this](const FailureAlert::Content& c) {
            EXPECT_TRUE(FailureAlert::isPresenting());
            shown << c;
            return press(c);
        });
    }
    ~Dialogs() { FailureAlert::setDialog({}); }
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(FailureAlert, ButtonsAndWhatPressingThemDoes)
{
    struct Case {
        const char* name;
        KivoFailure failure;
        bool screenGranted;
        int pressed;
        bool relaunchSchedules;
        QStringList buttons;
        int relaunches;
        bool cleared;
    };
    const QStringList relaunchOk { "Relaunch Kivo", "OK" };
    const Case cases[] = {
        { "relaunch pressed", KivoFailure::screenPermissionMissing(), true, 0, true, relaunchOk, 1, true },
        { "relaunch refused keeps the failure", KivoFailure::screenPermissionMissing(), true, 0, false, relaunchOk, 1,
            false },
        { "OK beside a fix runs no fix", KivoFailure::screenPermissionMissing(), true, 1, true, relaunchOk, 0, true },
        { "revoked while granted again", KivoFailure::screenPermissionRevoked(12), true, 0, true, relaunchOk, 1, true },
        { "no fix: OK only", KivoFailure::diskFull(3), true, 0, true, { "OK" }, 0, true },
        // Linux has no privacy panes: the body says the fix, and no button pretends to open one.
        { "camera refused", KivoFailure::cameraPermissionMissing(), true, 0, true, { "OK" }, 0, true },
        { "screen still missing", KivoFailure::screenPermissionMissing(), false, 0, true, { "OK" }, 0, true },
        { "screen lost while rolling", KivoFailure::screenPermissionRevoked(4), false, 0, true, { "OK" }, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dialogs dialogs;
        dialogs.press = [&](const FailureAlert::Content&) { return c.pressed; };
        Controller controller;
        controller.current = c.failure;
        controller.relaunchSchedules = c.relaunchSchedules;

        FailureAlert::show(c.failure, controller, c.screenGranted);

        ASSERT_EQ(dialogs.shown.size(), 1);
        EXPECT_EQ(dialogs.shown[0].buttons, c.buttons);
        EXPECT_EQ(controller.relaunches, c.relaunches);
        EXPECT_EQ(!controller.current.has_value(), c.cleared);
        EXPECT_FALSE(FailureAlert::isPresenting());
    }
}

TEST(FailureAlert, ShowsTheAdviceTexts)
{
    Dialogs dialogs;
    Controller controller;
    controller.current = KivoFailure::screenPermissionMissing();
    FailureAlert::show(*controller.current, controller, true);
    ASSERT_EQ(dialogs.shown.size(), 1);
    const FailureAdvice advice = FailureAdvice::advice(KivoFailure::screenPermissionMissing(), true);
    EXPECT_EQ(dialogs.shown[0].headline, QStringLiteral("Kivo has to relaunch to record your screen."));
    EXPECT_EQ(dialogs.shown[0].body, advice.body);
}

TEST(FailureAlert, NoSecondAlertWhileOneIsUp)
{
    Dialogs dialogs;
    Controller controller;
    controller.current = KivoFailure::diskFull(1);
    dialogs.press = [&](const FailureAlert::Content&) {
        FailureAlert::show(KivoFailure::deviceGone(), controller, true);
        return 0;
    };
    FailureAlert::show(*controller.current, controller, true);
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_FALSE(controller.current);
}

TEST(FailureAlertPresenter, ShowsEachFailureOnceWhenDue)
{
    Dialogs dialogs;
    Controller controller;
    FailureAlertPresenter presenter([] { return true; });
    controller.presenter = &presenter;

    // Already failed at launch: presented at once.
    controller.current = KivoFailure::subjectGone();
    presenter.startFollowingState(controller);
    settle();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_FALSE(controller.current);

    // A failure while quitting stays silent.
    controller.terminating = true;
    controller.set(KivoFailure::diskFull(4));
    settle();
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(controller.current);

    // A second failure arriving while the first alert is up gets its own alert after,
    // and is not cleared by the first.
    controller.terminating = false;
    dialogs.shown.clear();
    const KivoFailure second = KivoFailure::writerFailed(QStringLiteral("second"));
    bool replaced = false;
    dialogs.press = [&](const FailureAlert::Content&) {
        if (!replaced) {
            replaced = true;
            controller.set(second);
        }
        return 0;
    };
    controller.set(KivoFailure::captureStopped(QStringLiteral("first"), 2));
    settle();
    ASSERT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(dialogs.shown[1].headline, second.headline());
    EXPECT_FALSE(controller.current);
}

TEST(FailureAlertPresenter, RelaunchThatCannotBeScheduledIsOfferedAgain)
{
    Dialogs dialogs;
    Controller controller;
    controller.relaunchSchedules = false;
    FailureAlertPresenter presenter([] { return true; });
    controller.presenter = &presenter;
    presenter.startFollowingState(controller);

    controller.set(KivoFailure::screenPermissionMissing());
    settle();
    EXPECT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(controller.current);

    controller.relaunchSchedules = true;
    presenter.stateChanged();
    settle();
    EXPECT_EQ(dialogs.shown.size(), 2);
    EXPECT_EQ(controller.relaunches, 2);
    EXPECT_FALSE(controller.current);
}
