#include "app/AppDelegate.h"

#include "app/AppAlerts.h"
#include "app/AppMenus.h"
#include "app/AppQuit.h"
#include "app/AppRuntime.h"
#include "app/FirstRunWindowController.h"
#include "app/UpdateChecker.h"
#include "app/UpdateSetup.h"
#include "app/UpdateWindowController.h"
#include "app/WindowRouter.h"
#include "app/surfaces/CountdownOverlayController.h"
#include "app/surfaces/LiveBarController.h"
#include "app/surfaces/MenuBarItemController.h"
#include "app/surfaces/PhoneCardController.h"
#include "library/KivosFolderMove.h"
#include "library/folders/ProjectStore.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/PartialFiles.h"
#include "platform/log/Log.h"
#include "platform/permissions/Permissions.h"
#include "recording/ControlListener.h"
#include "recording/HotkeyCenter.h"
#include "recording/RecordingController.h"
#include "recording/ScreenGrant.h"
#include "render/StageCLI.h"
#include "suite/SuiteApp.h"
#include "share/ShareEngine.h"
#include "share/ShareSheetModel.h"
#include "suite/SuiteBus.h"
#include "suite/review/SuiteReviewAsk.h"
#include "ui/firstrun/FirstRunModel.h"
#include "ui/recording/CameraBubbleController.h"
#include "ui/recording/RegionOutlineController.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/windows/AppMenuModel.h"
#include "updates/WhatsNew.h"
#include "voiceover/VoiceoverStash.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

AppDelegate::AppDelegate(
    RecordingController& controller, AppQuit& quit, const QStringList& arguments, bool ranBefore)
    : controller_(controller)
    , quit_(quit)
    , ranBefore_(ranBefore)
{
    if (AppRuntime::isBundledApp() && !StageCLI::requestedRender(arguments))
        KivosFolderMove::run(StorageRoot::direct(QDir::homePath()));
    if (const auto hold = AppRuntime::updaterHold(arguments)) {
        platform::log::write(QStringLiteral("Kivo: automatic updates are off in this process because ") + *hold
            + QStringLiteral("."));
    } else {
        updater_ = std::make_unique<platform::update::Updater>(
            UpdateSetup::settings(platform::Defaults::standard(), [this] { quit_.request(); }), &UpdateChecker::shared(),
            &Surfaces::UpdateWindowController::shared());
        UpdateChecker::shared().attach(updater_.get());
        if (const auto refusal = updater_->start())
            UpdateChecker::shared().failedToStart(*refusal);
    }

    // Files half written by a run of Kivo that was killed: as the updater's own, swept
    // at launch once no running Kivo holds them.
    if (!StageCLI::requestedRender(arguments)) {
        platform::files::partials::sweepLeftovers(RecordingController::kivosFolder());
        ShareEngine::sweepLeftovers();
    }

    Surfaces::FirstRunWindowController::shared().useSharedModel();
    Surfaces::MainWindow4Model& library = Surfaces::MainWindow4Model::shared();
    library.onRecord = [] { WindowRouter::shared().presenter(WindowRouter::Destination::recordPanel()); };
    library.onGoLive = [] { WindowRouter::shared().presenter(WindowRouter::Destination::goLive()); };
    library.onShare = [](std::shared_ptr<const Surfaces::ShareTarget> target) {
        WindowRouter::shared().presenter(WindowRouter::Destination::share(std::move(target)));
    };
    firstRunPolicy = [](bool wasRunBefore) {
        return Surfaces::FirstRunPolicy::shouldShowAtLaunch(platform::Defaults::standard(), wasRunBefore,
            platform::permissions::screenRecording() == platform::permissions::Status::granted,
            Surfaces::FirstRunPolicy::currentVersion());
    };

    rebuildMenus();
    connect(&UpdateChecker::shared(), &UpdateChecker::statusChanged, this, &AppDelegate::rebuildMenus);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
    });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (Surfaces::MainWindow4Controller::shared().isShown())
            Surfaces::MainWindow4Controller::shared().saveFrame();
        // An update the person put off to the next quit goes in now.
        if (updater_)
            updater_->installPendingOnQuit();
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::rebuildMenus()
{
    Surfaces::AppMenuModel& menus = Surfaces::AppMenuModel::shared();
    menus.setMenus(AppMenus::build(&quit_));
    menus.repair();
}

bool AppDelegate::ranBefore(const platform::Defaults& defaults)
{
    // Not the file's being there: a first launch writes it too, and one quit before its
    // first run is through must not count as a run.
    return WhatsNew::ranBefore(defaults);
}

bool AppDelegate::probesMainMenu() { return qgetenv("KIVO_PROBE_MAIN_MENU") == "1"; }

bool AppDelegate::probeMainMenuIfAsked()
{
    if (!probesMainMenu())
        return false;
    QTimer::singleShot(1500, qApp, [] {
        QTextStream out(stdout);
        for (const QString& line : Surfaces::AppMenuModel::shared().probeLines())
            out << line << '\n';
        out.flush();
        QCoreApplication::exit(0);
    });
    return true;
}

void AppDelegate::applicationDidFinishLaunching()
{
    probeMainMenuIfAsked();
    platform::Defaults& defaults = platform::Defaults::standard();
    const bool wasRunBefore = ranBefore_;
    const std::optional<ChangelogEntry> whatsNew
        = WhatsNew::entryToShowAtLaunch(defaults, WhatsNew::appVersion(), Changelog::entries());
    if (AppRuntime::isBundledApp())
        LoginItemDefault::applyOnce(!wasRunBefore, defaults);
    suite::SuiteReviewAsk(suite::SuiteApp::kivo, defaults).noteActive();

    ScreenGrant::shared().start();
    HotkeyCenter::shared().start();
    Surfaces::MenuBarItemController& tray = Surfaces::MenuBarItemController::shared();
    tray.quit = [this] { quit_.request(); };
    tray.start();
    addMenusToTray();

    // The state followers, each after the one before it.
    Surfaces::CountdownOverlayController::shared().startFollowingState();
    Surfaces::RegionOutlineController::shared().startFollowingState();
    Surfaces::PhoneCardController::shared().startFollowingState();
    Surfaces::LiveBarController::shared().startFollowingState();
    Surfaces::CameraBubbleController::shared().followRecording();
    platform::bus::DistributedCenter& center = suite::SuiteBus::center();
    beacon_ = std::make_unique<RecBeacon>(center);
    for (const auto change : { &RecordingController::phaseChanged, &RecordingController::isPausedChanged,
             &RecordingController::elapsedChanged })
        connect(&controller_, change, beacon_.get(), &RecBeacon::stateChanged);
    beacon_->startFollowingState(controller_);
    AppAlerts::install(controller_, UpdateChecker::shared());
    alerts_ = std::make_unique<FailureAlertPresenter>();
    for (const auto change : { &RecordingController::phaseChanged, &RecordingController::isTerminatingChanged })
        connect(&controller_, change, alerts_.get(), &FailureAlertPresenter::stateChanged);
    alerts_->startFollowingState(controller_);
    UpdateChecker::shared().followRecordingState(controller_);
    // Verbs from other apps once the state followers run.
    ControlListener::start(controller_, center);

    // What a quit left of a voiceover in flight is kept, and the person told.
    const VoiceoverStash::Salvage salvage
        = VoiceoverStash::salvage(QDir(ProjectStore::folder()).filePath(QStringLiteral("Voiceovers")));
    controller_.setVoiceoverSalvageSentences(salvage.sentences());

    Surfaces::AppMenuModel::shared().repair();

    WindowRouter& router = WindowRouter::shared();
    if (firstRunPolicy && firstRunPolicy(wasRunBefore)) {
        router.presenter(WindowRouter::Destination::firstRun());
    } else {
        router.presenter(WindowRouter::Destination::home());
        if (whatsNew)
            router.presenter(
                WindowRouter::Destination::whatsNew(true, std::make_shared<const ChangelogEntry>(*whatsNew)));
    }
}

void AppDelegate::addMenusToTray()
{
    QMenu* menu = Surfaces::MenuBarItemController::shared().menu();
    if (!menu)
        return;
    // The app's menus go above the tray's Quit, each filled afresh as it opens.
    const QList<QAction*> actions = menu->actions();
    QAction* before = nullptr;
    for (qsizetype i = actions.size() - 1; i >= 0 && !before; --i)
        if (actions[i]->isSeparator())
            before = actions[i];
    for (std::size_t i = 0; i < Surfaces::AppMenuModel::shared().menus().size(); ++i) {
        auto* submenu = new QMenu(Surfaces::AppMenuModel::shared().menus()[i].title, menu);
        Surfaces::AppMenuModel::shared().fill(*submenu, i);
        connect(submenu, &QMenu::aboutToShow, submenu, [submenu, i] {
            submenu->clear();
            Surfaces::AppMenuModel::shared().fill(*submenu, i);
        });
        menu->insertMenu(before, submenu);
    }
}

void AppDelegate::applicationDidBecomeActive()
{
    Surfaces::AppMenuModel::shared().repair();
    controller_.noteStillRunning();
}

void AppDelegate::reopen()
{
    WindowRouter& router = WindowRouter::shared();
    if (Surfaces::FirstRunWindowController::shared().isShown())
        router.presenter(WindowRouter::Destination::firstRun());
    else
        router.presenter(WindowRouter::Destination::home());
}
