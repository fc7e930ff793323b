#include "app/surfaces/KivoCameraSetupWindowController.h"

#include "live/CameraExtensionInstaller.h"
#include "platform/desktop/ReduceMotion.h"
#include "ui/live/qml/LiveViewModule.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

namespace Surfaces
{

KivoCameraSetupWindowController& KivoCameraSetupWindowController::shared()
{
    static KivoCameraSetupWindowController* controller = new KivoCameraSetupWindowController(
        CameraExtensionInstaller::shared(), [] { return CameraExtensionInstaller::bundledVersion().has_value(); });
    return *controller; // lives as long as the process
}

KivoCameraSetupWindowController::KivoCameraSetupWindowController(
    CameraExtensionInstaller& installer, std::function<bool()> isBundled)
    : TitledWindowController(Look { QStringLiteral("Set up Kivo Camera"), kSize, QSize(), false })
    , installer_(installer)
    , isBundled_(std::move(isBundled))
    , model_(std::make_unique<KivoCameraSetupModel>(installer, isBundled_, platform::desktop::reduceMotion()))
{
    model_->whatIsMissing = [] { return CameraExtensionInstaller::whatIsMissing().value_or(QString()); };
    model_->refresh();
}

KivoCameraSetupWindowController::~KivoCameraSetupWindowController() = default;

QQuickWindow* KivoCameraSetupWindowController::make()
{
    auto* window = new QQuickWindow;
    window->resize(kSize);
    QQuickItem* view = LiveViewModule::create(engine(), QStringLiteral("KivoCameraSetupView"),
        { { QStringLiteral("model"), QVariant::fromValue<QObject*>(model_.get()) } }, *window);
    if (!view)
        return window;
    // The window takes the panel's own height: it is never squeezed.
    const auto fit = [window, view] {
        const int height = int(std::ceil(view->implicitHeight()));
        if (height > 0 && window->height() != height) {
            window->setMinimumHeight(height);
            window->resize(kSize.width(), height);
        }
    };
    fit();
    QObject::connect(view, &QQuickItem::implicitHeightChanged, window, fit);
    return window;
}

void KivoCameraSetupWindowController::show()
{
    QPointer<KivoCameraSetupWindowController> self(this);
    model_->close = [self] {
        if (self)
            self->close();
    };
    model_->refresh();
    const bool made = surfaceWindow() != nullptr;
    present(true);
    if (!made && surfaceWindow())
        surfaceWindow()->contentItem()->childItems().value(0)->forceActiveFocus();
    if (isBundled_ && isBundled_())
        installer_.refresh();
}

} // namespace Surfaces
