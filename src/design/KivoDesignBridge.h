#pragma once

#include "design/SuiteDesign.h"
#include "design/Theme.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class ThemeStore;

// Hands a hosted window's root the suite design of the current theme, again on every
// change of theme. Views read the palette, the radii and each surface's look from it.
class KivoDesignBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Focus focus READ focusMode WRITE setFocusMode NOTIFY designChanged)
    Q_PROPERTY(QVariantMap palette READ palette NOTIFY designChanged)
    Q_PROPERTY(QVariantMap radii READ radii NOTIFY designChanged)
    Q_PROPERTY(bool usesMaterials READ usesMaterials NOTIFY designChanged)
    Q_PROPERTY(bool isDark READ isDark NOTIFY designChanged)

public:
    enum Focus { FollowsWindow, AlwaysActive };
    Q_ENUM(Focus)

    // Follows ThemeStore::shared() when no store is given.
    explicit KivoDesignBridge(QObject* parent = nullptr);
    KivoDesignBridge(ThemeStore& themeStore, SuiteFocus focus, QObject* parent = nullptr);

    const SuiteDesign& design() const { return design_; }

    Focus focusMode() const { return focus_ == SuiteFocus::alwaysActive ? AlwaysActive : FollowsWindow; }
    void setFocusMode(Focus focus);
    QVariantMap palette() const;
    QVariantMap radii() const;
    bool usesMaterials() const { return design_.usesMaterials(); }
    bool isDark() const { return isDark_; }

    // The look of a surface role by its name ("panel", "card"...): radius, ground,
    // material, tint, tintOpacity, border (absent when the role has none).
    Q_INVOKABLE QVariantMap surface(const QString& role) const;

signals:
    void designChanged();

private:
    void rebuild();

    QPointer<ThemeStore> themeStore_;
    SuiteFocus focus_ = SuiteFocus::followsWindow;
    SuiteDesign design_;
    bool isDark_ = true;
};
