#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

// An icon of the kit's own SVG set, drawn in `color` with lines `stroke` box units
// wide. An unknown glyph name draws nothing.
class Kivo4IconItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Kivo4Icon)
    Q_PROPERTY(QString glyph READ glyph WRITE setGlyph NOTIFY changed)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(qreal stroke READ stroke WRITE setStroke NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit Kivo4IconItem(QQuickItem* parent = nullptr);

    QString glyph() const { return glyph_; }
    void setGlyph(const QString& glyph);
    qreal size() const { return size_; }
    void setSize(qreal size);
    qreal stroke() const { return stroke_; }
    void setStroke(qreal stroke);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QString glyph_;
    qreal size_ = 24;
    qreal stroke_ = 1.6;
    QColor color_ = Qt::white;
};

// The portrait of the camera bubble when there is no camera.
class Kivo4FaceItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Kivo4Face)

public:
    explicit Kivo4FaceItem(QQuickItem* parent = nullptr);
    void paint(QPainter* painter) override;
};

// Kivo's icon art, a square of side `size`.
class Kivo4IconArtItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Kivo4IconArt)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)

public:
    explicit Kivo4IconArtItem(QQuickItem* parent = nullptr);
    qreal size() const { return size_; }
    void setSize(qreal size);
    void paint(QPainter* painter) override;

signals:
    void sizeChanged();

private:
    qreal size_ = 100;
};
