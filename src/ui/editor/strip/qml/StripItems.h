#pragma once

#include "ui/editor/strip/StripController.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

namespace Surfaces
{

// The strip's model, made by the strip view.
struct StripControllerForeign {
    Q_GADGET
    QML_FOREIGN(Surfaces::StripController)
    QML_NAMED_ELEMENT(StripController)
};

// One clip group of the film: the film ground, the thumbnail tiles, the dead-air
// marks, the level lip and the shade of the trimmed-off ends, drawn from the strip's
// model at the group's `index`.
class FilmGroupItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(bool first READ first WRITE setFirst NOTIFY shapeChanged)
    Q_PROPERTY(bool last READ last WRITE setLast NOTIFY shapeChanged)

public:
    explicit FilmGroupItem(QQuickItem* parent = nullptr);

    StripController* controller() const { return controller_; }
    QObject* controllerObject() const { return controller_; }
    // The strip's model (a StripController).
    void setController(QObject* controller);
    int index() const { return index_; }
    void setIndex(int index);
    bool first() const { return first_; }
    void setFirst(bool first);
    bool last() const { return last_; }
    void setLast(bool last);

    void paint(QPainter* painter) override;

signals:
    void controllerChanged();
    void indexChanged();
    void shapeChanged();

private:
    QPointer<StripController> controller_;
    QMetaObject::Connection connection_;
    int index_ = -1;
    bool first_ = false;
    bool last_ = false;
};

// One of the strip's line icons in the current colour.
class StripGlyphItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(StripGlyph)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(double size READ glyphSize WRITE setGlyphSize NOTIFY changed)
    Q_PROPERTY(double stroke READ stroke WRITE setStroke NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit StripGlyphItem(QQuickItem* parent = nullptr);
    QString name() const { return name_; }
    void setName(const QString& name);
    double glyphSize() const { return size_; }
    void setGlyphSize(double size);
    double stroke() const { return stroke_; }
    void setStroke(double stroke);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QString name_;
    double size_ = 11;
    double stroke_ = 2;
    QColor color_ = Qt::white;
};

} // namespace Surfaces
