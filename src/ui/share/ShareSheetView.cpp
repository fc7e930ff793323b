#include "ui/share/ShareSheetView.h"

#include "design/PrototypeSpring.h"
#include "share/ShareEngine.h"
#include "share/ShareOptions.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantMap>

namespace Surfaces
{

namespace ShareSheetLayout
{

MainArea mainArea(const SharePhase& phase, bool hasStages)
{
    switch (phase.kind()) {
    case SharePhase::Kind::choosing:
        return MainArea::choices;
    case SharePhase::Kind::failed:
        return hasStages ? MainArea::progress : MainArea::failureCallout;
    case SharePhase::Kind::exporting:
    case SharePhase::Kind::done:
    case SharePhase::Kind::stopped:
        return MainArea::progress;
    }
    return MainArea::choices;
}

QString kindTitle(ShareKind kind)
{
    switch (kind) {
    case ShareKind::video:
        return QStringLiteral("Video");
    case ShareKind::gif:
        return QStringLiteral("GIF");
    case ShareKind::original:
        return QStringLiteral("Original kivo");
    }
    return {};
}

QString shapeTitle(KivoLook::Shape shape)
{
    switch (shape) {
    case KivoLook::Shape::landscape:
        return QStringLiteral("16:9");
    case KivoLook::Shape::vertical:
        return QStringLiteral("Vertical");
    case KivoLook::Shape::square:
        return QStringLiteral("Square");
    case KivoLook::Shape::iPhone:
        return QStringLiteral("Device");
    }
    return {};
}

std::vector<KivoLook::Shape> offeredShapes(const std::optional<ShareKivoInfo>& info)
{
    std::vector<KivoLook::Shape> shapes { KivoLook::Shape::landscape, KivoLook::Shape::vertical,
        KivoLook::Shape::square };
    if (info && info->isPhoneKivo)
        shapes.push_back(KivoLook::Shape::iPhone);
    return shapes;
}

std::vector<FooterButton> footer(SharePhase::Kind phase)
{
    switch (phase) {
    case SharePhase::Kind::choosing:
        return {
            { QStringLiteral("Cancel"), QStringLiteral("cancel"), false, true, false, {}, {} },
            { QStringLiteral("Copy"), QStringLiteral("copy"), false, false, false, QStringLiteral("square.on.square"),
                {} },
            { QStringLiteral("Save"), QStringLiteral("save"), true, false, true, QStringLiteral("arrow.down"), {} },
        };
    case SharePhase::Kind::exporting:
        return {
            { QStringLiteral("Stop"), QStringLiteral("stop"), false, true, false, {},
                QStringLiteral("Stops between two frames. Nothing is saved.") },
        };
    case SharePhase::Kind::done:
        return {
            // The file manager here is the desktop's Files app.
            { QStringLiteral("Reveal in Files"), QStringLiteral("reveal"), false, false, false,
                QStringLiteral("search"), {} },
            { QStringLiteral("Copy"), QStringLiteral("copyDone"), false, false, false,
                QStringLiteral("square.on.square"), {} },
            { QStringLiteral("Done"), QStringLiteral("done"), true, false, true, {}, {} },
        };
    case SharePhase::Kind::failed:
    case SharePhase::Kind::stopped:
        return {
            { QStringLiteral("Close"), QStringLiteral("close"), false, true, false, {}, {} },
            { QStringLiteral("Try again"), QStringLiteral("tryAgain"), true, false, true, {}, {} },
        };
    }
    return {};
}

StageMark stageMark(ShareStage::State state)
{
    switch (state) {
    case ShareStage::State::waiting:
        return { StageMark::Disc::ring, {}, false, false };
    case ShareStage::State::now:
        return { StageMark::Disc::spinner, {}, false, true };
    case ShareStage::State::done:
        return { StageMark::Disc::green, QStringLiteral("check"), false, true };
    case ShareStage::State::skipped:
        return { StageMark::Disc::ring, {}, true, false };
    case ShareStage::State::failed:
        return { StageMark::Disc::orange, QStringLiteral("x"), false, true };
    }
    return {};
}

QString cancelAction(SharePhase::Kind phase)
{
    for (const FooterButton& button : footer(phase))
        if (button.cancelKey)
            return button.action;
    return {};
}

QString defaultAction(SharePhase::Kind phase)
{
    for (const FooterButton& button : footer(phase))
        if (button.defaultKey)
            return button.action;
    return {};
}

QString resultWord(bool copied)
{
    return copied ? QStringLiteral("Copied") : QStringLiteral("Saved");
}

QString savedFileLine(const QString& url)
{
    const QFileInfo file(url);
    return ShareEngine::place(file.absolutePath()) + QStringLiteral(" \u203A ") + file.fileName();
}

QString tileAccessibleName(const QString& name, const QString& size)
{
    return name + QStringLiteral(", about ") + size;
}

QString folderHelp(const QString& folder)
{
    return QStringLiteral("Choose where shares are saved: ") + QDir::cleanPath(folder);
}

} // namespace ShareSheetLayout

namespace
{

QString phaseName(SharePhase::Kind kind)
{
    switch (kind) {
    case SharePhase::Kind::choosing:
        return QStringLiteral("choosing");
    case SharePhase::Kind::exporting:
        return QStringLiteral("exporting");
    case SharePhase::Kind::done:
        return QStringLiteral("done");
    case SharePhase::Kind::failed:
        return QStringLiteral("failed");
    case SharePhase::Kind::stopped:
        return QStringLiteral("stopped");
    }
    return {};
}

QString stateName(ShareStage::State state)
{
    switch (state) {
    case ShareStage::State::waiting:
        return QStringLiteral("waiting");
    case ShareStage::State::now:
        return QStringLiteral("now");
    case ShareStage::State::done:
        return QStringLiteral("done");
    case ShareStage::State::skipped:
        return QStringLiteral("skipped");
    case ShareStage::State::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QString discName(ShareSheetLayout::StageMark::Disc disc)
{
    switch (disc) {
    case ShareSheetLayout::StageMark::Disc::ring:
        return QStringLiteral("ring");
    case ShareSheetLayout::StageMark::Disc::spinner:
        return QStringLiteral("spinner");
    case ShareSheetLayout::StageMark::Disc::green:
        return QStringLiteral("green");
    case ShareSheetLayout::StageMark::Disc::orange:
        return QStringLiteral("orange");
    }
    return {};
}

} // namespace

ShareSheetView::ShareSheetView(ShareSheetModel& model, QObject* parent)
    : QObject(parent)
    , model_(model)
{
    connect(&model_, &ShareSheetModel::changed, this, &ShareSheetView::changed);
}

QString ShareSheetView::title() const
{
    return model_.info() ? model_.info()->title : QStringLiteral("Kivo");
}

QVariantList ShareSheetView::kinds() const
{
    QVariantList list;
    for (ShareKind kind : allShareKinds)
        list.append(QVariantMap { { QStringLiteral("value"), rawValue(kind) },
            { QStringLiteral("title"), ShareSheetLayout::kindTitle(kind) } });
    return list;
}

QString ShareSheetView::shape() const
{
    const KivoDocument* document = model_.document();
    return rawValue(document ? document->edits().look.shape : KivoLook::Shape::landscape);
}

QVariantList ShareSheetView::shapes() const
{
    QVariantList list;
    for (KivoLook::Shape shape : ShareSheetLayout::offeredShapes(model_.info()))
        list.append(QVariantMap { { QStringLiteral("value"), rawValue(shape) },
            { QStringLiteral("title"), ShareSheetLayout::shapeTitle(shape) } });
    return list;
}

QVariantList ShareSheetView::qualities() const
{
    QVariantList list;
    for (ShareQuality quality : allShareQualities) {
        const QString name = label(quality, model_.kind());
        const QString size = ShareOptions::formatBytes(model_.estimate(quality));
        list.append(QVariantMap { { QStringLiteral("value"), rawValue(quality) }, { QStringLiteral("name"), name },
            { QStringLiteral("size"), size }, { QStringLiteral("selected"), quality == model_.quality() },
            { QStringLiteral("accessibleName"), ShareSheetLayout::tileAccessibleName(name, size) } });
    }
    return list;
}

QString ShareSheetView::estimate() const
{
    return ShareOptions::formatBytes(model_.estimate());
}

QString ShareSheetView::phase() const
{
    return phaseName(model_.phase().kind());
}

bool ShareSheetView::hasStages() const
{
    return model_.engineRan() && !model_.engine().progress().stages.empty();
}

QString ShareSheetView::mainArea() const
{
    switch (ShareSheetLayout::mainArea(model_.phase(), hasStages())) {
    case ShareSheetLayout::MainArea::choices:
        return QStringLiteral("choices");
    case ShareSheetLayout::MainArea::progress:
        return QStringLiteral("progress");
    case ShareSheetLayout::MainArea::failureCallout:
        return QStringLiteral("failureCallout");
    }
    return {};
}

QString ShareSheetView::failure() const
{
    return model_.phase().kind() == SharePhase::Kind::failed ? model_.phase().sentence() : QString();
}

QVariantList ShareSheetView::stages() const
{
    QVariantList list;
    if (!model_.engineRan())
        return list;
    for (const ShareStage& stage : model_.engine().progress().stages) {
        const ShareSheetLayout::StageMark mark = ShareSheetLayout::stageMark(stage.state);
        list.append(QVariantMap { { QStringLiteral("id"), rawValue(stage.id) }, { QStringLiteral("title"), stage.title },
            { QStringLiteral("detail"), stage.detail }, { QStringLiteral("state"), stateName(stage.state) },
            { QStringLiteral("disc"), discName(mark.disc) }, { QStringLiteral("glyph"), mark.glyph },
            { QStringLiteral("minus"), mark.minus }, { QStringLiteral("brightTitle"), mark.brightTitle } });
    }
    return list;
}

QString ShareSheetView::folderPlace() const
{
    return ShareEngine::place(model_.folder());
}

QString ShareSheetView::resultWord() const
{
    const SharePhase& phase = model_.phase();
    return phase.kind() == SharePhase::Kind::done ? ShareSheetLayout::resultWord(phase.result().copied) : QString();
}

QString ShareSheetView::resultBytes() const
{
    const SharePhase& phase = model_.phase();
    return phase.kind() == SharePhase::Kind::done
        ? QStringLiteral("\u00B7 ") + ShareOptions::formatBytes(phase.result().bytes) + QStringLiteral(" ")
        : QString();
}

QString ShareSheetView::resultEstimate() const
{
    const SharePhase& phase = model_.phase();
    return phase.kind() == SharePhase::Kind::done
        ? QStringLiteral("(estimated ") + ShareOptions::formatBytes(phase.result().estimate) + QStringLiteral(")")
        : QString();
}

QString ShareSheetView::savedLine() const
{
    const SharePhase& phase = model_.phase();
    return phase.kind() == SharePhase::Kind::done ? ShareSheetLayout::savedFileLine(phase.result().url) : QString();
}

QString ShareSheetView::savedHelp() const
{
    const SharePhase& phase = model_.phase();
    return phase.kind() == SharePhase::Kind::done ? QDir::cleanPath(phase.result().url) : QString();
}

QVariantList ShareSheetView::footer() const
{
    QVariantList list;
    for (const ShareSheetLayout::FooterButton& button : ShareSheetLayout::footer(model_.phase().kind()))
        list.append(QVariantMap { { QStringLiteral("title"), button.title }, { QStringLiteral("action"), button.action },
            { QStringLiteral("primary"), button.primary }, { QStringLiteral("glyph"), button.glyph },
            { QStringLiteral("help"), button.help } });
    return list;
}

namespace
{

QVariantMap easing(const DampedSpring& spring)
{
    return spring.qmlEasing();
}

} // namespace

QVariantMap ShareSheetView::phaseSpring()
{
    return easing({ 0.46, 0.84 });
}

QVariantMap ShareSheetView::kindSpring()
{
    return easing({ 0.3, 0.84 });
}

void ShareSheetView::chooseKind(const QString& raw)
{
    if (const auto kind = shareKindFromRawValue(raw))
        model_.chooseKind(*kind);
}

void ShareSheetView::chooseShape(const QString& raw)
{
    if (const auto shape = lookShapeFromRawValue(raw))
        model_.chooseShape(*shape);
}

void ShareSheetView::chooseQuality(const QString& raw)
{
    if (const auto quality = shareQualityFromRawValue(raw))
        model_.chooseQuality(*quality);
}

void ShareSheetView::pickFolder()
{
    model_.pickFolder();
}

void ShareSheetView::act(const QString& action)
{
    const SharePhase::Kind phase = model_.phase().kind();
    // A button acts only in the phase that shows it: a late click on a footer that is
    // going away does nothing.
    bool offered = false;
    for (const ShareSheetLayout::FooterButton& button : ShareSheetLayout::footer(phase))
        offered = offered || button.action == action;
    if (!offered)
        return;
    if (action == QLatin1String("cancel") || action == QLatin1String("done") || action == QLatin1String("close")) {
        model_.close();
    } else if (action == QLatin1String("copy")) {
        model_.share(ShareHow::copy);
    } else if (action == QLatin1String("save")) {
        model_.share(ShareHow::save);
    } else if (action == QLatin1String("stop")) {
        model_.stop();
    } else if (action == QLatin1String("reveal")) {
        if (model_.environment().reveal)
            model_.environment().reveal(model_.phase().result().url);
    } else if (action == QLatin1String("copyDone")) {
        model_.copyDone();
    } else if (action == QLatin1String("tryAgain")) {
        model_.tryAgain();
    }
}

void ShareSheetView::cancelKey()
{
    const QString action = ShareSheetLayout::cancelAction(model_.phase().kind());
    if (!action.isEmpty())
        act(action);
}

void ShareSheetView::defaultKey()
{
    const QString action = ShareSheetLayout::defaultAction(model_.phase().kind());
    if (!action.isEmpty())
        act(action);
}

} // namespace Surfaces
