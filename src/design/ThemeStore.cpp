#include "design/ThemeStore.h"

#include "platform/defaults/Defaults.h"

#include <algorithm>

namespace
{
const QString kThemeKey = QStringLiteral("theme");
}

ThemeStore& ThemeStore::shared()
{
    static ThemeStore* store = new ThemeStore(platform::Defaults::standard());
    return *store;
}

ThemeStore::ThemeStore(platform::Defaults& defaults, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , id_(ThemeIDs::resolve(defaults.stringValue(kThemeKey)))
{
}

void ThemeStore::setId(ThemeID id)
{
    if (id == id_)
        return;
    id_ = id;
    defaults_.set(kThemeKey, ThemeIDs::rawValue(id));
    applyToWindows();
    emit idChanged();
}

void ThemeStore::style(QWindow* window)
{
    if (!window)
        return;
    std::erase_if(themedWindows_, [](const QPointer<QWindow>& w) { return w.isNull(); });
    if (std::ranges::none_of(themedWindows_, [window](const QPointer<QWindow>& w) { return w == window; }))
        themedWindows_.emplace_back(window);
    paint(window, Theme::preset(id_));
}

void ThemeStore::applyToWindows()
{
    const Theme theme = Theme::preset(id_);
    for (const QPointer<QWindow>& window : themedWindows_)
        if (window)
            paint(window, theme);
}

qsizetype ThemeStore::themedWindowCount() const
{
    return std::ranges::count_if(themedWindows_, [](const QPointer<QWindow>& w) { return !w.isNull(); });
}

void ThemeStore::paint(QWindow* window, const Theme& theme)
{
    // Through the property system, so that the kit does not tie the store to Qt Quick:
    // a QQuickWindow's "color" is its background.
    window->setProperty("color", theme.windowBG);
    window->setProperty("kivoDarkAppearance", theme.isDark);
}
