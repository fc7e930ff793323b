#include "ui/recording/StagedMomentStage.h"

#include "design/PrototypeSpring.h"
#include "ui/editor/BackdropArt.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace Surfaces
{

namespace
{

using StagedMoment::Layer;

constexpr int kFadeMs = 250;
// The longest side of the reduced copy the blur runs on: a heavy blur keeps no detail
// a larger copy would show.
constexpr int kUnderWorkingPixels = 480;
constexpr double kUnderDarken = 0.72;
constexpr double kUnderSaturation = 1.2;
// How many times smaller the rewind's softened copy of the card is.
constexpr int kSoftReduction = 2;

// One pass of a box blur of `radius` along rows (or columns when `vertical`).
void boxPass(std::vector<float>& channel, int width, int height, int radius, bool vertical)
{
    if (radius < 1)
        return;
    const int lines = vertical ? width : height;
    const int length = vertical ? height : width;
    std::vector<float> line(static_cast<size_t>(length), 0.0f);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& {
            const int clamped = std::clamp(i, 0, length - 1);
            return vertical ? channel[size_t(clamped) * width + l] : channel[size_t(l) * width + clamped];
        };
        double sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += at(i);
        const double span = 2 * radius + 1;
        for (int i = 0; i < length; ++i) {
            line[size_t(i)] = float(sum / span);
            sum += at(i + radius + 1) - at(i - radius);
        }
        for (int i = 0; i < length; ++i)
            at(i) = line[size_t(i)];
    }
}

// The red, green and blue of an RGB32 picture, each a row-major plane of floats.
std::array<std::vector<float>, 3> splitChannels(const QImage& picture)
{
    const int width = picture.width(), height = picture.height();
    std::array<std::vector<float>, 3> channels;
    for (auto& channel : channels)
        channel.resize(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            channels[0][i] = float(qRed(row[x]));
            channels[1][i] = float(qGreen(row[x]));
            channels[2][i] = float(qBlue(row[x]));
        }
    }
    return channels;
}

// A curve as QML's easing takes it: x and y of each point in a flat list.
QVariantList flat(const QVariantList& points)
{
    QVariantList reals;
    for (const QVariant& point : points)
        reals << point.toPointF().x() << point.toPointF().y();
    return reals;
}

// A picture without transparency is kept so, for the renderer draws an opaque one before
// what lies under it and skips what it covers: the screen-wide layers under a screen-wide
// card cost a software renderer dearly on a busy desktop.
QImage cardPicture(const QImage& picture)
{
    return picture.convertToFormat(
        picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

QVariantMap nowMotion()
{
    return { { QStringLiteral("duration"), 0 },
        { QStringLiteral("curve"), QVariantList { 0.33, 0.33, 0.67, 0.67, 1.0, 1.0 } } };
}

} // namespace

StagedMomentStage::StagedMomentStage(double scale, bool opaque, QObject* parent)
    : QObject(parent)
    , scale_(std::isfinite(scale) && scale > 0 ? scale : 2)
    , opaque_(opaque)
    , under_(new platform::player::FrameStream(this))
    , backdrop_(new platform::player::FrameStream(this))
    , card_(new platform::player::FrameStream(this))
    , softCard_(new platform::player::FrameStream(this))
    , underMotion_(nowMotion())
    , frameMotion_(nowMotion())
    , frameOpacityMotion_(nowMotion())
    , frameCornersMotion_(nowMotion())
    , backdropMotion_(nowMotion())
    , cardMotion_(nowMotion())
    , cardCornersMotion_(nowMotion())
{
}

QVariantMap StagedMomentStage::motion(std::optional<KivoMotion::Spec> spec)
{
    if (!spec)
        return nowMotion();
    const DampedSpring spring { spec->response, spec->dampingFraction };
    return { { QStringLiteral("duration"), int(std::lround(spring.settlingSeconds() * 1000)) },
        { QStringLiteral("curve"), flat(spring.bezierSpline()) } };
}

QVariantMap StagedMomentStage::springMotion(double response, double dampingFraction) const
{
    return motion(KivoMotion::Spec { response, dampingFraction });
}

QVariantMap StagedMomentStage::fadeMotion()
{
    // Ease in and out.
    return { { QStringLiteral("duration"), kFadeMs },
        { QStringLiteral("curve"), QVariantList { 0.42, 0.0, 0.58, 1.0, 1.0, 1.0 } } };
}

QImage StagedMomentStage::underPicture(const QImage& wallpaper, QSizeF points, double radius)
{
    if (wallpaper.isNull() || points.isEmpty())
        return {};
    QImage work
        = wallpaper
              .scaled(QSize(kUnderWorkingPixels, kUnderWorkingPixels), Qt::KeepAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_RGB32);
    const int width = work.width(), height = work.height();
    if (width < 1 || height < 1)
        return {};
    // The picture fills the covered area, so a point is this many pixels of the copy.
    const double pixelsPerPoint = std::max(width / points.width(), height / points.height());
    const double sigma = std::max(0.0, radius) * pixelsPerPoint;
    // Three box passes stand in for a Gaussian of that deviation.
    const int box = std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    std::array<std::vector<float>, 3> channels = splitChannels(work);
    for (auto& channel : channels)
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(channel, width, height, box, false);
            boxPass(channel, width, height, box, true);
        }
    QImage out(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            const double r = channels[0][i] * kUnderDarken, g = channels[1][i] * kUnderDarken,
                         b = channels[2][i] * kUnderDarken;
            // Saturation around the luminance, as a colour-controls filter does.
            const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            auto channel
                = [&](double v) { return std::clamp(int(std::lround(luma + (v - luma) * kUnderSaturation)), 0, 255); };
            row[x] = qRgb(channel(r), channel(g), channel(b));
        }
    }
    return out;
}

QImage StagedMomentStage::backdropPicture(QSizeF screen, const KivoLook& look, const QImage& wallpaper)
{
    // At the screen's size in points: it is seen only behind the card.
    QImage backdrop(screen.toSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    backdrop.fill(Qt::black);
    QPainter painter(&backdrop);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    BackdropArt::paintLayer(painter, QRectF(QPointF(0, 0), screen), look.backdrop, wallpaper);
    return backdrop;
}

QImage StagedMomentStage::softPicture(const QImage& picture)
{
    if (picture.isNull())
        return {};
    // Half the size, drawn back at full size with smooth scaling, and one small box blur
    // over it: about the softness of a Gaussian blur of 1.6 pixels, the rewind's peak.
    const QSize reduced(std::max(1, picture.width() / kSoftReduction), std::max(1, picture.height() / kSoftReduction));
    QImage work = picture.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_RGB32);
    const int width = work.width(), height = work.height();
    std::array<std::vector<float>, 3> channels = splitChannels(work);
    for (auto& channel : channels) {
        boxPass(channel, width, height, 1, false);
        boxPass(channel, width, height, 1, true);
    }
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(work.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            row[x] = qRgb(
                int(std::lround(channels[0][i])), int(std::lround(channels[1][i])), int(std::lround(channels[2][i])));
        }
    }
    return work;
}

StagedMoment::PaintedAhead StagedMomentStage::paintAhead(
    QSizeF screen, const KivoLook& look, const QImage& wallpaper, const QImage& lastFrame)
{
    StagedMoment::PaintedAhead painted;
    painted.screen = screen;
    painted.backdrop = backdropPicture(screen, look, wallpaper);
    painted.under = underPicture(wallpaper, screen + QSizeF(kUnderMargin * 2, kUnderMargin * 2));
    painted.softCard = softPicture(lastFrame);
    return painted;
}

void StagedMomentStage::build(const StagedMoment::Geometry& geometry, const StagedMoment::Request& request)
{
    screen_ = geometry.lifted.size();
    hasUnder_ = !request.wallpaper.isNull();
    // Pictures painted ahead (off the main thread) are taken when they are for this screen.
    if (hasUnder_) {
        const QSizeF covered = screen_ + QSizeF(kUnderMargin * 2, kUnderMargin * 2);
        under_->publish(!request.painted.under.isNull() && request.painted.screen == screen_
                ? request.painted.under
                : underPicture(request.wallpaper, covered),
            0);
    }
    backdrop_->publish(!request.painted.backdrop.isNull() && request.painted.screen == screen_
            ? request.painted.backdrop
            : backdropPicture(screen_, request.look, request.wallpaper),
        0);
    if (!request.lastFrame.isNull()) {
        card_->publish(cardPicture(request.lastFrame), 0);
        softCard_->publish(
            request.painted.softCard.isNull() ? softPicture(request.lastFrame) : request.painted.softCard, 0);
    }
    underOpacity_ = 1;
    frameRect_ = geometry.start;
    frameOpacity_ = 1;
    frameCorners_ = 0;
    backdropOpacity_ = 0;
    card_layout_ = CardLayout { QRectF(QPointF(0, 0), geometry.start.size()), 0, 0, 0, 0 };
    cardCorners_ = 0;
    emit built();
    emit underOpacityChanged();
    emit frameRectChanged();
    emit frameOpacityChanged();
    emit frameCornersChanged();
    emit backdropOpacityChanged();
    emit cardChanged();
    emit cardCornersChanged();
}

void StagedMomentStage::placeFrame(const QRectF& rect, std::optional<KivoMotion::Spec> spec)
{
    frameMotion_ = motion(spec);
    emit motionsChanged();
    frameRect_ = rect;
    emit frameRectChanged();
}

void StagedMomentStage::dressCard(const CardLayout& layout, bool corners, std::optional<KivoMotion::Spec> spec)
{
    cardMotion_ = motion(spec);
    emit motionsChanged();
    card_layout_ = layout;
    emit cardChanged();
    if (corners)
        setCardCorners(layout.cornerRadius, spec);
}

void StagedMomentStage::setCardCorners(double radius, std::optional<KivoMotion::Spec> spec)
{
    cardCornersMotion_ = motion(spec);
    emit motionsChanged();
    cardCorners_ = radius;
    emit cardCornersChanged();
}

void StagedMomentStage::setFrameCorners(double radius, std::optional<KivoMotion::Spec> spec)
{
    frameCornersMotion_ = motion(spec);
    emit motionsChanged();
    frameCorners_ = radius;
    emit frameCornersChanged();
}

void StagedMomentStage::setOpacity(Layer layer, double opacity, std::optional<KivoMotion::Spec> spec)
{
    const QVariantMap moving = motion(spec);
    switch (layer) {
    case Layer::under:
        underMotion_ = moving;
        emit motionsChanged();
        underOpacity_ = opacity;
        emit underOpacityChanged();
        return;
    case Layer::frame:
        frameOpacityMotion_ = moving;
        emit motionsChanged();
        frameOpacity_ = opacity;
        emit frameOpacityChanged();
        return;
    case Layer::backdrop:
        backdropMotion_ = moving;
        emit motionsChanged();
        backdropOpacity_ = opacity;
        emit backdropOpacityChanged();
        return;
    case Layer::card:
    case Layer::pill:
        return; // moved by their own animations
    }
}

void StagedMomentStage::fade(Layer layer, double from, double to)
{
    if (layer == Layer::pill) {
        if (to > from)
            emit pillEntered(QStringLiteral("fade"));
        else
            emit pillLeft(true);
        return;
    }
    setOpacity(layer, from, std::nullopt);
    const QVariantMap fading = fadeMotion();
    switch (layer) {
    case Layer::under:
        underMotion_ = fading;
        emit motionsChanged();
        underOpacity_ = to;
        emit underOpacityChanged();
        return;
    case Layer::frame:
        frameOpacityMotion_ = fading;
        emit motionsChanged();
        frameOpacity_ = to;
        emit frameOpacityChanged();
        return;
    case Layer::backdrop:
        backdropMotion_ = fading;
        emit motionsChanged();
        backdropOpacity_ = to;
        emit backdropOpacityChanged();
        return;
    case Layer::card:
    case Layer::pill:
        return;
    }
}

void StagedMomentStage::bloom(KivoMotion::Spec spec)
{
    emit bloomRequested(motion(spec));
}

void StagedMomentStage::flash()
{
    emit flashRequested();
}

void StagedMomentStage::sheen(KivoMotion::Spec spec)
{
    emit sheenRequested(motion(spec));
}

void StagedMomentStage::rewindBlur(double seconds)
{
    emit rewindRequested(int(std::lround(seconds * 1000)));
}

void StagedMomentStage::showPill(const StagedMoment::PillLayout& pill, StagedMoment::PillEntrance entrance)
{
    pillFrame_ = pill.frame;
    pillBusy_ = pill.busy;
    QVariantList items;
    for (const auto& item : pill.items()) {
        const char* kind = item.kind == StagedMoment::PillLayout::Item::Kind::headline
            ? "headline"
            : (item.kind == StagedMoment::PillLayout::Item::Kind::dot ? "dot" : "part");
        items << QVariantMap { { QStringLiteral("kind"), QLatin1String(kind) }, { QStringLiteral("x"), item.x },
            { QStringLiteral("width"), item.width }, { QStringLiteral("text"), item.text } };
    }
    pillItems_ = items;
    QStringList texts = pill.bits;
    if (pill.headline)
        texts.prepend(*pill.headline);
    pillText_ = texts.join(QStringLiteral(" \u00B7 "));
    emit pillChanged();
    switch (entrance) {
    case StagedMoment::PillEntrance::inPlace:
        emit pillEntered(QStringLiteral("inPlace"));
        return;
    case StagedMoment::PillEntrance::fade:
        emit pillEntered(QStringLiteral("fade"));
        return;
    case StagedMoment::PillEntrance::focus:
        emit pillEntered(QStringLiteral("focus"));
        return;
    }
}

void StagedMomentStage::pillOut(bool reduceMotion)
{
    emit pillLeft(reduceMotion);
}

void StagedMomentStage::attachPlayer(QObject* player)
{
    player_ = player;
    playerSerialAtAttach_ = 0;
    if (player)
        if (auto* frames = player->property("frames").value<platform::player::FrameStream*>())
            playerSerialAtAttach_ = frames->serial();
    emit playerChanged();
}

bool StagedMomentStage::playerReady() const
{
    if (!player_)
        return false;
    auto* frames = player_->property("frames").value<platform::player::FrameStream*>();
    // A picture drawn since the player was lent: the staged look, not the editor's last.
    return frames && frames->serial() > playerSerialAtAttach_ && !frames->latest().isNull();
}

void StagedMomentStage::revealPlayer()
{
    playerShown_ = true;
    emit playerShownChanged();
}

void StagedMomentStage::setCardPicture(const QImage& picture)
{
    card_->publish(cardPicture(picture), 0);
}

} // namespace Surfaces
