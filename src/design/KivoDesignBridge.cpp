#include "design/KivoDesignBridge.h"

#include "design/ThemeStore.h"

KivoDesignBridge::KivoDesignBridge(QObject* parent)
    : KivoDesignBridge(ThemeStore::shared(), SuiteFocus::followsWindow, parent)
{
}

KivoDesignBridge::KivoDesignBridge(ThemeStore& themeStore, SuiteFocus focus, QObject* parent)
    : QObject(parent)
    , themeStore_(&themeStore)
    , focus_(focus)
{
    connect(&themeStore, &ThemeStore::idChanged, this, &KivoDesignBridge::rebuild);
    rebuild();
}

void KivoDesignBridge::setFocusMode(Focus focus)
{
    const SuiteFocus f = focus == AlwaysActive ? SuiteFocus::alwaysActive : SuiteFocus::followsWindow;
    if (f == focus_)
        return;
    focus_ = f;
    rebuild();
}

void KivoDesignBridge::rebuild()
{
    const Theme theme = Theme::preset(themeStore_ ? themeStore_->id() : ThemeID::stageBlack);
    design_ = theme.suiteDesign(focus_);
    isDark_ = theme.isDark;
    emit designChanged();
}

QVariantMap KivoDesignBridge::palette() const
{
    const SuitePalette& p = design_.palette;
    return {
        { "content", p.content },
        { "band", p.band },
        { "well", p.well },
        { "hairline", p.hairline },
        { "edge", p.edge },
        { "ink", p.ink },
        { "ink2", p.ink2 },
        { "ink3", p.ink3 },
        { "accent", p.accent },
        { "accentInk", p.accentInk },
        { "accentWash", p.accentWash },
        { "vibrancyTint", p.vibrancyTint ? QVariant(*p.vibrancyTint) : QVariant() },
        { "vibrancyTintAlpha", p.vibrancyTintAlpha },
    };
}

QVariantMap KivoDesignBridge::radii() const
{
    const SuiteRadii& r = design_.radii;
    return { { "well", r.well }, { "control", r.control }, { "card", r.card }, { "panel", r.panel } };
}

QVariantMap KivoDesignBridge::surface(const QString& role) const
{
    const SuiteSurfaceLook look = design_.look(SuiteSurfaces::fromName(role).value_or(SuiteSurface::content));
    QVariantMap map {
        { "radius", look.radius },
        { "ground", look.ground },
        { "material", look.material },
        { "tintOpacity", look.tintOpacity },
    };
    if (look.tint)
        map.insert("tint", *look.tint);
    if (look.border)
        map.insert("border", *look.border);
    return map;
}
