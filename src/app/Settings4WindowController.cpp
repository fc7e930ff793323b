#include "app/Settings4WindowController.h"

#include "app/AppRuntime.h"
#include "app/UpdateChecker.h"
#include "captions/BetterCaptions.h"
#include "library/KivoStore.h"
#include "live/CameraExtensionInstaller.h"
#include "platform/defaults/Defaults.h"
#include "ui/settings/Settings4Captions.h"
#include "ui/settings/Settings4General.h"
#include "ui/settings/Settings4Model.h"
#include "ui/settings/qml/Settings4ViewModule.h"
#include "ui/windows/AlertWindow.h"
#include "ui/windows/FolderChooser.h"
#include "updates/Changelog.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtMath>

#include <utility>

namespace Surfaces
{

namespace
{

// The window as high as its view: the controller's first size is only a start.
void fitToView(QQuickWindow& window)
{
    const auto children = window.contentItem()->childItems();
    if (children.isEmpty())
        return;
    const int height = qMax(1, qCeil(children.first()->implicitHeight()));
    window.resize(520, height);
}

void wireModel(Settings4Model& model)
{
    model.loginItems = LoginItemDefault::items();
    model.dialogs.chooseFolder = [](const QString& confirm, const QString& message) {
        return FolderChooser::run({ message, confirm, QDir::homePath(), nullptr });
    };
    model.dialogs.confirmMove = [](const QString& message, const QString& informative) {
        return AlertWindow::run({ message, informative, { QStringLiteral("Move"), QStringLiteral("Cancel") }, 0, 1 })
            == 0;
    };
}

Settings4General& general()
{
    static Settings4General* made = [] {
        auto* g = new Settings4General(platform::Defaults::standard(), &CameraExtensionInstaller::shared());
        UpdateChecker& updater = UpdateChecker::shared();
        g->version = UpdateChecker::shortVersion(Changelog::currentVersion());
        g->versionDetailText = [&updater] {
            return updater.status().kind == UpdateChecker::Status::Kind::idle ? QString() : updater.statusLine();
        };
        // The checker itself does nothing without a controller and reads off then.
        g->hasController = [] { return true; };
        g->checksAutomatically = [&updater] { return updater.checksAutomatically(); };
        g->setChecksAutomatically = [&updater](bool on) { updater.setChecksAutomatically(on); };
        g->checkNow = [&updater] { updater.checkFromMenu(); };
        QObject::connect(&updater, &UpdateChecker::statusChanged, g, &Settings4General::updaterTouched);
        QObject::connect(&updater, &UpdateChecker::checksAutomaticallyChanged, g, &Settings4General::updaterTouched);
        return g;
    }();
    return *made;
}

Settings4Captions& captions()
{
    static Settings4Captions* made = [] {
        auto* c = new Settings4Captions(BetterCaptions::downloader(), BetterCaptions::router());
        Settings4Model& model = Settings4Model::shared();
        c->unavailable = [&model] { return model.captionsUnavailable ? model.captionsUnavailable() : std::nullopt; };
        c->isEnabled = [&model] { return model.betterCaptions(); };
        c->setEnabledRule = [&model](bool on) { model.writeBetterCaptions(on); };
        QObject::connect(&model, &Settings4Model::betterCaptionsChanged, c, &Settings4Captions::touch);
        return c;
    }();
    return *made;
}

} // namespace

Settings4WindowController& Settings4WindowController::shared()
{
    static Settings4WindowController* controller = new Settings4WindowController;
    return *controller;
}

Settings4WindowController::Settings4WindowController()
    : TitledWindowController(Look { QStringLiteral("Settings"), QSize(520, 420), QSize(), false })
{
    wireModel(Settings4Model::shared());
    refresh = [] { Settings4Model::shared().refresh(); };
    // The count is taken as the window opens; a kivo recorded, staged or deleted while it
    // stays open is counted again, or the line would go on telling the folder as it was.
    connect(&KivoStore::shared(), &KivoStore::kivosChanged, this, [this] {
        if (isShown())
            Settings4Model::shared().countKivos();
    });
}

QString Settings4WindowController::tab() const
{
    return Settings4Model::shared().tabName();
}

void Settings4WindowController::show(std::optional<QString> tab)
{
    if (tab)
        Settings4Model::shared().setTabName(*tab);
    present(true);
}

QQuickWindow* Settings4WindowController::make()
{
    // A pane made now reads its state as it comes on screen; only a later opening asks.
    paneIsFresh_ = true;
    auto* window = new QQuickWindow;
    window->resize(look().size);
    if (!Settings4ViewModule::create(engine(), Settings4Model::shared(), general(), captions(), *window)) {
        delete window;
        return TitledWindowController::make();
    }
    return window;
}

void Settings4WindowController::willShow()
{
    if (refresh)
        refresh();
    // The pane on screen comes back with the window: what it shows of the camera or of
    // the captions model is read again, as when it first appeared.
    if (!std::exchange(paneIsFresh_, false)) {
        const QString tab = Settings4Model::shared().tabName();
        if (tab == QLatin1String("general"))
            general().refreshCamera();
        else if (tab == QLatin1String("recording"))
            captions().appeared();
    }
    if (QQuickWindow* window = surfaceWindow())
        fitToView(*window);
}

} // namespace Surfaces
