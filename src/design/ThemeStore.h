#pragma once

#include "design/Theme.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <vector>

namespace platform
{
class Defaults;
}

// The current theme, kept under the user default "theme". Main thread only.
class ThemeStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString id READ idName WRITE setIdName NOTIFY idChanged)

public:
    static ThemeStore& shared();

    // A store over `defaults` (not owned; it must outlive the store).
    explicit ThemeStore(platform::Defaults& defaults, QObject* parent = nullptr);

    ThemeID id() const { return id_; }
    void setId(ThemeID id);
    QString idName() const { return ThemeIDs::rawValue(id_); }
    void setIdName(const QString& name) { setId(ThemeIDs::resolve(name)); }

    // Registers a window (held weakly) and gives it the current theme's window colour
    // at once, and again on every change. The light or dark appearance has no window
    // property on X11; views read `isDark` of the theme instead.
    void style(QWindow* window);
    void applyToWindows();
    qsizetype themedWindowCount() const;

signals:
    void idChanged();

private:
    static void paint(QWindow* window, const Theme& theme);

    platform::Defaults& defaults_;
    ThemeID id_ = ThemeID::stageBlack;
    std::vector<QPointer<QWindow>> themedWindows_;
};
