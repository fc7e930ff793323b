#include "ui/share/qml/ShareWindowController.h"

#include "platform/log/Log.h"

#include <QEventLoop>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegion>
#include <QUrl>

namespace Surfaces
{

namespace
{

// The sheet's rounded outline, for a desktop without a compositor to cut the window to.
QRegion sheetOutline(const QSize& size)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 22, 22);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

ShareWindowController::ShareWindowController(ShareSheetModel& model, QObject* parent)
    : SurfaceWindowController(parent)
    , model_(model)
    , view_(std::make_unique<ShareSheetView>(model))
{
    model_.setChooseFolder([this](const QString& from) { return chooseFolder(from); });
}

ShareWindowController::~ShareWindowController()
{
    model_.close = [] {};
    model_.setChooseFolder([](const QString&) { return std::optional<QString>(); });
}

ShareWindowController& ShareWindowController::shared()
{
    // Lives for the whole run, like the sheet model it shows.
    static ShareWindowController* controller = new ShareWindowController(ShareSheetModel::shared());
    return *controller;
}

void ShareWindowController::show(const ShareTarget& target)
{
    if (target.document)
        model_.load(target.document.data(), target.record, target.title);
    model_.close = [this] { close(); };
    present([this] { return make(); }, true);
    if (sheet_)
        sheet_->forceActiveFocus();
}

void ShareWindowController::didClose()
{
    model_.stop();
}

std::unique_ptr<QQuickWindow> ShareWindowController::make()
{
    auto window = makeQuickSurface(kUrl, QSize(kWidth, 420),
        { { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(view_.get())) } });
    if (!window)
        return nullptr;
    prepareSurface(*window, SurfaceKind::window);
    // A sheet: no decorations, its own rounded ground is the window's shape.
    window->setFlags(Qt::Dialog | Qt::FramelessWindowHint);
    window->setTitle(QStringLiteral("Share"));
    sheet_ = window->contentItem()->childItems().value(0);
    if (sheet_) {
        QQuickWindow* raw = window.get();
        auto fit = [raw, item = sheet_] {
            const int height = qMax(1, qCeil(item->implicitHeight()));
            raw->resize(kWidth, height);
            raw->setMinimumSize(QSize(kWidth, height));
            raw->setMaximumSize(QSize(kWidth, height));
            followShape(*raw, sheetOutline(QSize(kWidth, height)));
        };
        connect(sheet_, &QQuickItem::implicitHeightChanged, raw, fit);
        fit();
    }
    return window;
}

std::optional<QString> ShareWindowController::chooseFolder(const QString& from)
{
    QQuickWindow* host = window();
    if (!host || !host->isVisible() || panel_)
        return std::nullopt;
    QQmlComponent component(&surfaceEngine(), QUrl(kPanelUrl));
    std::unique_ptr<QObject> panel(component.create());
    if (!panel) {
        platform::log::write(
            QStringLiteral("Kivo: the folder panel could not be made: %1").arg(component.errorString().trimmed()));
        return std::nullopt;
    }
    panel->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(host)));
    panel->setProperty("currentFolder", QUrl::fromLocalFile(from));
    panel->setProperty("modality", int(Qt::WindowModal));

    QEventLoop loop;
    // The dialog sets its result before it says accepted or rejected.
    connect(panel.get(), SIGNAL(accepted()), &loop, SLOT(quit()));
    connect(panel.get(), SIGNAL(rejected()), &loop, SLOT(quit()));
    // The window going away ends the wait: nothing was chosen.
    const auto gone = connect(host, &QWindow::visibleChanged, &loop, [&loop](bool visible) {
        if (!visible)
            loop.quit();
    });
    panel_ = panel.get();
    QMetaObject::invokeMethod(panel.get(), "open");
    loop.exec();
    disconnect(gone);
    panel_ = nullptr;

    std::optional<QString> chosen;
    // QQuickAbstractDialog's result: 1 for accepted.
    if (host->isVisible() && panel->property("result").toInt() == 1) {
        const QUrl folder = panel->property("selectedFolder").toUrl();
        if (folder.isLocalFile())
            chosen = folder.toLocalFile();
    }
    if (panel->property("visible").toBool())
        QMetaObject::invokeMethod(panel.get(), "close");
    return chosen;
}

} // namespace Surfaces
