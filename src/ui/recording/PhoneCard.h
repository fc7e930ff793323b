#pragma once

#include "platform/player/FrameStream.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QTimer>

#include <memory>

class LiveFrameBox;

namespace Surfaces
{

// The dark card of a plugged-in device: a drawn phone showing the device's screen, live
// from the recording's preview (or a still), beside its name, a status line and a hint.
// The model of PhoneCardView; main thread only.
class PhoneCard : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY modeChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    Q_PROPERTY(platform::player::FrameStream* screen READ screen CONSTANT)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY modeChanged)
    Q_PROPERTY(QString spoken READ spoken NOTIFY spokenChanged)
    Q_PROPERTY(QSizeF cardSize READ cardSize NOTIFY modeChanged)
    Q_PROPERTY(QSizeF phoneSize READ phoneSize NOTIFY modeChanged)
    Q_PROPERTY(double bodyRadius READ bodyRadius NOTIFY modeChanged)
    Q_PROPERTY(double glassRadius READ glassRadius NOTIFY modeChanged)
    Q_PROPERTY(double screenInset READ screenInset NOTIFY modeChanged)
    Q_PROPERTY(double screenRadius READ screenRadius NOTIFY modeChanged)
    Q_PROPERTY(QSizeF islandSize READ islandSize NOTIFY modeChanged)
    Q_PROPERTY(double islandTop READ islandTop NOTIFY modeChanged)
    Q_PROPERTY(QColor cardFill READ cardFill CONSTANT)
    Q_PROPERTY(QColor phoneBody READ phoneBody CONSTANT)
    Q_PROPERTY(QColor glass READ glass CONSTANT)

public:
    enum class Mode { connected, recording };

    // The measures of one mode, in points.
    struct Geometry {
        QSizeF card;
        QSizeF phone; // the phone's frame; the body reaches 1.5 beyond it on every side
        double bodyRadius = 0;
        double glassRadius = 0;
        double screenInset = 0;
        QSizeF screen; // the frame less twice the inset
        double screenRadius = 0;
        QSizeF island;
        double islandTop = 0; // from the top of the frame
        bool operator==(const Geometry&) const = default;
    };
    static Geometry geometry(Mode mode);
    // The status line: the device is shown (`hasPicture`: a live session or a still) or not yet.
    static QString statusText(Mode mode, bool hasPicture);
    static QString hintText(Mode mode);
    // What an assistive reader says of the card: name, status and hint together.
    static QString accessibleText(const QString& name, Mode mode, bool hasPicture);

    explicit PhoneCard(QObject* parent = nullptr);
    ~PhoneCard() override;

    // Everything the card shows at once. A live session wins over a still; neither leaves
    // the drawn screen black. The card never starts or stops the session.
    void set(const QString& name, Mode mode, std::shared_ptr<LiveFrameBox> session, QImage still = {});
    // The same, showing a preview's pictures as they come (the device's preview while
    // the record panel is open); null for none. The card never owns the preview.
    void set(const QString& name, Mode mode, platform::player::FrameStream* preview);
    // Lets go of the session and the still: the card shows nothing of the device.
    void clear();

    QString name() const { return name_; }
    Mode mode() const { return mode_; }
    bool recording() const { return mode_ == Mode::recording; }
    bool hasPicture() const { return session_ != nullptr || preview_ != nullptr || !still_.isNull(); }
    bool holdsSession() const { return session_ != nullptr || preview_ != nullptr; }
    platform::player::FrameStream* screen() { return &screen_; }
    QString status() const { return statusText(mode_, hasPicture()); }
    QString hint() const { return hintText(mode_); }
    QString spoken() const { return accessibleText(name_, mode_, hasPicture()); }
    QSizeF cardSize() const { return geometry(mode_).card; }
    QSizeF phoneSize() const { return geometry(mode_).phone; }
    double bodyRadius() const { return geometry(mode_).bodyRadius; }
    double glassRadius() const { return geometry(mode_).glassRadius; }
    double screenInset() const { return geometry(mode_).screenInset; }
    double screenRadius() const { return geometry(mode_).screenRadius; }
    QSizeF islandSize() const { return geometry(mode_).island; }
    double islandTop() const { return geometry(mode_).islandTop; }
    static QColor cardFill() { return QColor(38, 38, 42, qRound(0.74 * 255)); }
    static QColor phoneBody() { return QColor(60, 60, 66); }
    static QColor glass() { return QColor(13, 13, 15); }

signals:
    void nameChanged();
    void modeChanged();
    void pictureChanged();
    void statusChanged();
    void spokenChanged();

private:
    void show(const QString& name, Mode mode, std::shared_ptr<LiveFrameBox> session,
        platform::player::FrameStream* preview, QImage still);
    void pull();

    QString name_;
    Mode mode_ = Mode::recording;
    std::shared_ptr<LiveFrameBox> session_;
    QPointer<platform::player::FrameStream> preview_;
    QImage still_;
    platform::player::FrameStream screen_;
    QTimer pulling_;
    double shownAt_ = -1;
};

} // namespace Surfaces
