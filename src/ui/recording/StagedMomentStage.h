#pragma once

#include "platform/player/FrameStream.h"
#include "ui/recording/StagedMoment.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QVariantMap>

namespace Surfaces
{

// The staged moment as its window's view shows it: every value the choreographer sets,
// with the motion it moves by ({duration in ms, bezier curve}; duration 0 is at once),
// and the one-off animations as signals. Panel coordinates, y downward. Main thread.
class StagedMomentStage : public QObject, public StagedMoment::Stage
{
    Q_OBJECT
    Q_PROPERTY(QSizeF screenSize READ screenSize NOTIFY built)
    Q_PROPERTY(bool opaque READ opaque NOTIFY built)
    Q_PROPERTY(double pixelScale READ scale CONSTANT)
    Q_PROPERTY(bool hasUnder READ hasUnder NOTIFY built)
    Q_PROPERTY(platform::player::FrameStream* underFrames READ underFrames CONSTANT)
    Q_PROPERTY(platform::player::FrameStream* backdropFrames READ backdropFrames CONSTANT)
    Q_PROPERTY(platform::player::FrameStream* cardFrames READ cardFrames CONSTANT)
    Q_PROPERTY(platform::player::FrameStream* softCardFrames READ softCardFrames CONSTANT)
    Q_PROPERTY(double underOpacity READ underOpacity NOTIFY underOpacityChanged)
    Q_PROPERTY(QVariantMap underMotion READ underMotion NOTIFY motionsChanged)
    Q_PROPERTY(QRectF frameRect READ frameRect NOTIFY frameRectChanged)
    Q_PROPERTY(QVariantMap frameMotion READ frameMotion NOTIFY motionsChanged)
    Q_PROPERTY(double frameOpacity READ frameOpacity NOTIFY frameOpacityChanged)
    Q_PROPERTY(QVariantMap frameOpacityMotion READ frameOpacityMotion NOTIFY motionsChanged)
    Q_PROPERTY(double frameCorners READ frameCorners NOTIFY frameCornersChanged)
    Q_PROPERTY(QVariantMap frameCornersMotion READ frameCornersMotion NOTIFY motionsChanged)
    Q_PROPERTY(double backdropOpacity READ backdropOpacity NOTIFY backdropOpacityChanged)
    Q_PROPERTY(QVariantMap backdropMotion READ backdropMotion NOTIFY motionsChanged)
    Q_PROPERTY(QRectF cardRect READ cardRect NOTIFY cardChanged)
    Q_PROPERTY(double shadowDrop READ shadowDrop NOTIFY cardChanged)
    Q_PROPERTY(double shadowRadius READ shadowRadius NOTIFY cardChanged)
    Q_PROPERTY(double shadowOpacity READ shadowOpacity NOTIFY cardChanged)
    Q_PROPERTY(QVariantMap cardMotion READ cardMotion NOTIFY motionsChanged)
    Q_PROPERTY(double cardCorners READ cardCorners NOTIFY cardCornersChanged)
    Q_PROPERTY(QVariantMap cardCornersMotion READ cardCornersMotion NOTIFY motionsChanged)
    Q_PROPERTY(QObject* player READ player NOTIFY playerChanged)
    Q_PROPERTY(bool playerShown READ playerShown NOTIFY playerShownChanged)
    Q_PROPERTY(QRectF pillFrame READ pillFrame NOTIFY pillChanged)
    Q_PROPERTY(bool pillBusy READ pillBusy NOTIFY pillChanged)
    Q_PROPERTY(QVariantList pillItems READ pillItems NOTIFY pillChanged)
    Q_PROPERTY(QString pillText READ pillText NOTIFY pillChanged)

public:
    explicit StagedMomentStage(double scale, bool opaque, QObject* parent = nullptr);

    // The desktop picture as the moment lies it under everything: blurred by `radius`
    // points over a picture covering `points`, darkened to 72 % and a little more
    // saturated; worked out once, on a reduced copy.
    static QImage underPicture(const QImage& wallpaper, QSizeF points, double radius = 26);
    // The backdrop of `look` at the size of `screen` in points.
    static QImage backdropPicture(QSizeF screen, const KivoLook& look, const QImage& wallpaper);
    // The card's picture as the rewind softens it: a reduced, blurred copy that the view
    // lays over the sharp one and fades in and out, so no blur is worked out while the
    // moment plays.
    static QImage softPicture(const QImage& picture);
    // The pictures of a screen and of the last frame, for a worker thread to paint while
    // the stop is settled.
    static StagedMoment::PaintedAhead paintAhead(
        QSizeF screen, const KivoLook& look, const QImage& wallpaper, const QImage& lastFrame = {});
    // How far the desktop picture reaches past each edge of the screen (the view's margins).
    static constexpr double kUnderMargin = 40;

    // Stage
    void build(const StagedMoment::Geometry& geometry, const StagedMoment::Request& request) override;
    void placeFrame(const QRectF& rect, std::optional<KivoMotion::Spec> spec) override;
    void dressCard(const CardLayout& layout, bool corners, std::optional<KivoMotion::Spec> spec) override;
    void setCardCorners(double radius, std::optional<KivoMotion::Spec> spec) override;
    void setFrameCorners(double radius, std::optional<KivoMotion::Spec> spec) override;
    void setOpacity(StagedMoment::Layer layer, double opacity, std::optional<KivoMotion::Spec> spec) override;
    void fade(StagedMoment::Layer layer, double from, double to) override;
    void bloom(KivoMotion::Spec spec) override;
    void flash() override;
    void sheen(KivoMotion::Spec spec) override;
    void rewindBlur(double seconds) override;
    void showPill(const StagedMoment::PillLayout& pill, StagedMoment::PillEntrance entrance) override;
    void pillOut(bool reduceMotion) override;
    void attachPlayer(QObject* player) override;
    bool playerReady() const override;
    void revealPlayer() override;
    void setCardPicture(const QImage& picture) override;
    double scale() const override { return scale_; }

    QSizeF screenSize() const { return screen_; }
    bool opaque() const { return opaque_; }
    bool hasUnder() const { return hasUnder_; }
    platform::player::FrameStream* underFrames() const { return under_; }
    platform::player::FrameStream* backdropFrames() const { return backdrop_; }
    platform::player::FrameStream* cardFrames() const { return card_; }
    platform::player::FrameStream* softCardFrames() const { return softCard_; }
    double underOpacity() const { return underOpacity_; }
    QVariantMap underMotion() const { return underMotion_; }
    QRectF frameRect() const { return frameRect_; }
    QVariantMap frameMotion() const { return frameMotion_; }
    double frameOpacity() const { return frameOpacity_; }
    QVariantMap frameOpacityMotion() const { return frameOpacityMotion_; }
    double frameCorners() const { return frameCorners_; }
    QVariantMap frameCornersMotion() const { return frameCornersMotion_; }
    double backdropOpacity() const { return backdropOpacity_; }
    QVariantMap backdropMotion() const { return backdropMotion_; }
    QRectF cardRect() const { return card_layout_.frame; }
    double shadowDrop() const { return card_layout_.shadowDrop; }
    double shadowRadius() const { return card_layout_.shadowRadius; }
    double shadowOpacity() const { return card_layout_.shadowOpacity; }
    QVariantMap cardMotion() const { return cardMotion_; }
    double cardCorners() const { return cardCorners_; }
    QVariantMap cardCornersMotion() const { return cardCornersMotion_; }
    QObject* player() const { return player_; }
    bool playerShown() const { return playerShown_; }
    QRectF pillFrame() const { return pillFrame_; }
    bool pillBusy() const { return pillBusy_; }
    QVariantList pillItems() const { return pillItems_; }
    QString pillText() const { return pillText_; }

    // A motion of the view: a spring over its settling time, or at once without one.
    static QVariantMap motion(std::optional<KivoMotion::Spec> spec);
    Q_INVOKABLE QVariantMap springMotion(double response, double dampingFraction) const;
    // The quarter-second fade.
    static QVariantMap fadeMotion();

signals:
    void built();
    // Every motion is published before the value it moves.
    void motionsChanged();
    void underOpacityChanged();
    void frameRectChanged();
    void frameOpacityChanged();
    void frameCornersChanged();
    void backdropOpacityChanged();
    void cardChanged();
    void cardCornersChanged();
    void playerChanged();
    void playerShownChanged();
    void pillChanged();
    // One-off animations for the view.
    void flashRequested();
    void bloomRequested(const QVariantMap& motion);
    void sheenRequested(const QVariantMap& motion);
    // The card softens and sharpens again over `ms`.
    void rewindRequested(int ms);
    // "focus" (rising out of a blur, items one after another), "fade", or "inPlace".
    void pillEntered(const QString& how);
    void pillLeft(bool reduceMotion);

private:
    double scale_ = 2;
    bool opaque_ = false;
    QSizeF screen_;
    bool hasUnder_ = false;
    platform::player::FrameStream* under_;
    platform::player::FrameStream* backdrop_;
    platform::player::FrameStream* card_;
    platform::player::FrameStream* softCard_;
    double underOpacity_ = 1;
    QVariantMap underMotion_;
    QRectF frameRect_;
    QVariantMap frameMotion_;
    double frameOpacity_ = 1;
    QVariantMap frameOpacityMotion_;
    double frameCorners_ = 0;
    QVariantMap frameCornersMotion_;
    double backdropOpacity_ = 0;
    QVariantMap backdropMotion_;
    CardLayout card_layout_;
    QVariantMap cardMotion_;
    double cardCorners_ = 0;
    QVariantMap cardCornersMotion_;
    QPointer<QObject> player_;
    quint64 playerSerialAtAttach_ = 0;
    bool playerShown_ = false;
    QRectF pillFrame_;
    bool pillBusy_ = false;
    QVariantList pillItems_;
    QString pillText_;
};

} // namespace Surfaces
