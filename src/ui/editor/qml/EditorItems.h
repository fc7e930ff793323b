#pragma once

#include "ui/editor/EditorPaneModel.h"
#include "ui/editor/EditorToolbarModel.h"
#include "ui/editor/LookPanelViewModel.h"
#include "ui/editor/ObjectBarModel.h"
#include "ui/editor/PreviewStageModel.h"
#include "ui/editor/TransportRowModel.h"

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QVariantMap>
#include <QtQml/qqml.h>

// The round swatch of one backdrop, clipped to a circle: its gradient and glows, or,
// for the desk, the desktop picture's thumbnail once it has been read (the night blue
// until then, and when it cannot be read).
class BackdropSwatchArt : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString backdrop READ backdrop WRITE setBackdrop NOTIFY changed)
    Q_PROPERTY(QString wallpaperPath READ wallpaperPath WRITE setWallpaperPath NOTIFY changed)
    Q_PROPERTY(bool hasWallpaper READ hasWallpaper NOTIFY changed)

public:
    explicit BackdropSwatchArt(QQuickItem* parent = nullptr);

    QString backdrop() const { return backdrop_; }
    void setBackdrop(const QString& backdrop);
    QString wallpaperPath() const { return wallpaperPath_; }
    void setWallpaperPath(const QString& path);
    bool hasWallpaper() const { return !wallpaper_.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    void loadWallpaper();

    QString backdrop_;
    QString wallpaperPath_;
    QImage wallpaper_;
    quint64 request_ = 0;
};

// The disc's morphing play/pause glyph: filled and stroked 1.2 wide with round joins.
class PlayPauseGlyph : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal t READ t WRITE setT NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit PlayPauseGlyph(QQuickItem* parent = nullptr);

    qreal t() const { return t_; }
    void setT(qreal t);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    qreal t_ = 0;
    QColor color_ = Qt::black;
};

// The editor's view models, made by the views themselves.
struct EditorPaneModelForeign {
    Q_GADGET
    QML_FOREIGN(Surfaces::EditorPaneModel)
    QML_NAMED_ELEMENT(EditorPaneModel)
};
struct PreviewStageModelForeign {
    Q_GADGET
    QML_FOREIGN(Surfaces::PreviewStageModel)
    QML_NAMED_ELEMENT(PreviewStageModel)
};
struct TransportRowModelForeign {
    Q_GADGET
    QML_FOREIGN(Surfaces::TransportRowModel)
    QML_NAMED_ELEMENT(TransportRowModel)
};
struct ObjectBarModelForeign {
    Q_GADGET
    QML_FOREIGN(Surfaces::ObjectBarModel)
    QML_NAMED_ELEMENT(ObjectBarModel)
};
struct LookPanelViewModelForeign {
    Q_GADGET
    QML_FOREIGN(Surfaces::LookPanelViewModel)
    QML_NAMED_ELEMENT(LookPanelViewModel)
};
struct EditorToolbarModelForeign {
    Q_GADGET
    QML_FOREIGN(Surfaces::EditorToolbarModel)
    QML_NAMED_ELEMENT(EditorToolbarModel)
};

// The editor's springs, given as (response, damping fraction), as easing for a
// NumberAnimation: {duration, bezierCurve} for Easing.BezierSpline.
class EditorSprings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QVariantMap spring(double response, double dampingFraction) const;
};
