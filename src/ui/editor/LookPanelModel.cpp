#include "ui/editor/LookPanelModel.h"

#include "edit/ClipTimeline.h"
#include "edit/KivoDocument.h"
#include "platform/log/Log.h"
#include "render/StagingEngine.h"

#include <QFileInfo>

#include <cmath>

namespace Surfaces
{

namespace
{

// One keyboard step of a slider.
constexpr double kNudgeStep = 0.05;

bool& field(KivoLook& look, LookSwitch s)
{
    switch (s) {
    case LookSwitch::clickRings:
        return look.clickRings;
    case LookSwitch::spotlight:
        return look.spotlight;
    case LookSwitch::keys:
        return look.keys;
    case LookSwitch::cameraBubble:
        return look.cameraBubble;
    case LookSwitch::captions:
        return look.captions;
    case LookSwitch::deadAir:
        return look.deadAir;
    }
    return look.clickRings;
}

double& field(KivoLook& look, LookSlider s)
{
    switch (s) {
    case LookSlider::padding:
        return look.padding;
    case LookSlider::corners:
        return look.corners;
    case LookSlider::shadow:
        return look.shadow;
    case LookSlider::cursorGlide:
        return look.cursorGlide;
    case LookSlider::zoomBlur:
        return look.zoomBlur;
    }
    return look.padding;
}

QString plural(qsizetype n, const QString& word)
{
    return QString::number(n) + QLatin1Char(' ') + word + (n == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString rawValue(LookSwitch s)
{
    switch (s) {
    case LookSwitch::clickRings:
        return QStringLiteral("clickRings");
    case LookSwitch::spotlight:
        return QStringLiteral("spotlight");
    case LookSwitch::keys:
        return QStringLiteral("keys");
    case LookSwitch::cameraBubble:
        return QStringLiteral("cameraBubble");
    case LookSwitch::captions:
        return QStringLiteral("captions");
    case LookSwitch::deadAir:
        return QStringLiteral("deadAir");
    }
    return {};
}

std::optional<LookSwitch> lookSwitchFromRawValue(const QString& raw)
{
    for (LookSwitch s : allLookSwitches)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString rawValue(LookSlider s)
{
    switch (s) {
    case LookSlider::padding:
        return QStringLiteral("padding");
    case LookSlider::corners:
        return QStringLiteral("corners");
    case LookSlider::shadow:
        return QStringLiteral("shadow");
    case LookSlider::cursorGlide:
        return QStringLiteral("cursorGlide");
    case LookSlider::zoomBlur:
        return QStringLiteral("zoomBlur");
    }
    return {};
}

std::optional<LookSlider> lookSliderFromRawValue(const QString& raw)
{
    for (LookSlider s : allLookSliders)
        if (rawValue(s) == raw)
            return s;
    return std::nullopt;
}

QString accessibilityValue(LookSlider s, double value)
{
    const double v = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    const auto p = static_cast<int>(std::round(v * 100));
    if (s == LookSlider::zoomBlur && p == 0)
        return QStringLiteral("Off");
    return QString::number(p) + QStringLiteral(" percent");
}

LookPanelModel::LookPanelModel(KivoDocument& document, LookStore& store, QObject* parent)
    : QObject(parent)
    , wallpaperURL(&StagingEngine::currentWallpaperURL)
    , document_(document)
    , store_(store)
    , savedLooks_(store.saved())
    , shownLook_(document.edits().look)
    , shownPauses_(deadAirSubtitle(document.edits(), document.duration()))
{
    connect(&document, &KivoDocument::editsChanged, this, &LookPanelModel::editsChanged);
    if (store.loadProblem())
        show(*store.loadProblem());
}

void LookPanelModel::editsChanged()
{
    const KivoEdits& edits = document_.edits();
    const QString pauses = deadAirSubtitle(edits, document_.duration());
    const bool redraw = edits.look != shownLook_ || pauses != shownPauses_;
    shownLook_ = edits.look;
    shownPauses_ = pauses;
    if (redraw)
        emit changed();
}

void LookPanelModel::setToast(const std::optional<QString>& text)
{
    if (toast_ == text)
        return;
    toast_ = text;
    emit toastChanged();
}

QStringList LookPanelModel::savedLookNames() const
{
    QStringList names;
    for (const auto& saved : savedLooks_)
        names << saved.name;
    return names;
}

void LookPanelModel::setIsNaming(bool naming)
{
    if (isNaming_ == naming)
        return;
    isNaming_ = naming;
    emit isNamingChanged();
}

void LookPanelModel::setNameDraft(const QString& text)
{
    if (nameDraft_ == text)
        return;
    nameDraft_ = text;
    emit nameDraftChanged();
}

void LookPanelModel::setCaptionLines(std::optional<int> lines)
{
    if (captionLines_ == lines)
        return;
    captionLines_ = lines;
    emit captionLinesChanged();
    emit changed();
}

void LookPanelModel::show(const QString& message)
{
    if (onToast)
        onToast(message);
    else
        setToast(message);
}

void LookPanelModel::edit(const std::function<void(KivoLook&)>& change)
{
    const bool hasCaptions = document_.edits().captionsFile.has_value();
    document_.setLook([&](KivoLook& look) {
        change(look);
        if (!hasCaptions)
            look.captions = false;
    });
}

bool LookPanelModel::isOn(LookSwitch s) const
{
    KivoLook look = document_.edits().look;
    return field(look, s);
}

void LookPanelModel::toggle(LookSwitch s)
{
    const bool on = isOn(s);
    if (s == LookSwitch::captions && !on && !document_.edits().captionsFile) {
        if (onNeedsCaptions) {
            show(QStringLiteral("Writing captions on this computer. Captions turn on when they are ready."));
            onNeedsCaptions();
        } else {
            show(QStringLiteral(
                "This kivo has no captions yet. Open Captions under the preview to write them on this computer."));
        }
        return;
    }
    edit([&](KivoLook& look) { field(look, s) = !on; });
}

void LookPanelModel::choose(KivoLook::Backdrop backdrop)
{
    edit([&](KivoLook& look) { look.backdrop = backdrop; });
}

double LookPanelModel::value(LookSlider s) const
{
    KivoLook look = document_.edits().look;
    return field(look, s);
}

double LookPanelModel::stored(double x)
{
    if (!(x > 0))
        return 0;
    return std::round(std::min(x, 1.0) * 100) / 100;
}

void LookPanelModel::setSlider(LookSlider s, double x)
{
    if (!std::isfinite(x))
        return;
    const double v = stored(x);
    edit([&](KivoLook& look) { field(look, s) = v; });
}

void LookPanelModel::nudge(LookSlider s, bool up)
{
    const double v = stored(value(s) + (up ? kNudgeStep : -kNudgeStep));
    edit([&](KivoLook& look) { field(look, s) = v; });
}

bool LookPanelModel::saveLook(const std::optional<QString>& name)
{
    const auto saved = store_.save(name.value_or(nameDraft_), document_.edits().look);
    if (!saved) {
        const QString folder = QFileInfo(store_.fileURL()).absolutePath();
        show(QStringLiteral("Kivo could not save this look (%1). Your kivo keeps it. Check that %2 can be written to, "
                            "then save again.")
                 .arg(saved.error().message, folder));
        platform::log::write(QStringLiteral("Kivo: look save failed: ") + saved.error().message);
        return false;
    }
    savedLooks_ = store_.saved();
    emit savedLooksChanged();
    setIsNaming(false);
    show(QStringLiteral("Saved \u201C%1\u201D. New kivos arrive wearing it.").arg(*saved));
    return true;
}

void LookPanelModel::apply(const LookStore::Saved& saved)
{
    document_.applyLook(saved.look);
    show(QStringLiteral("\u201C%1\u201D on this kivo").arg(saved.name));
}

QString LookPanelModel::captionsSubtitle() const
{
    if (captionLines_ && document_.edits().captionsFile)
        return plural(*captionLines_, QStringLiteral("line")) + QStringLiteral(", written on this computer");
    return QStringLiteral("Written on this computer, no upload");
}

QString LookPanelModel::deadAirSubtitle(const KivoEdits& edits, double duration)
{
    qsizetype n = 0;
    double saves = 0;
    for (const auto& played : ClipTimeline::playedSkips(edits.plan, duration)) {
        if (!(played.skip.rate > 1))
            continue;
        ++n;
        saves += (1 - 1 / played.skip.rate) * played.played;
    }
    if (n == 0)
        return QStringLiteral("No pauses found in this kivo");
    return plural(n, QStringLiteral("pause")) + QStringLiteral(", ")
        + (edits.look.deadAir ? QStringLiteral("saves") : QStringLiteral("would save")) + QLatin1Char(' ')
        + QString::asprintf("%.1f s", saves);
}

} // namespace Surfaces
