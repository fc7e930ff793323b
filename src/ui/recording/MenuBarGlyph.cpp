#include "ui/recording/MenuBarGlyph.h"

#include "design/Kivo4Style.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace Surfaces
{

namespace MenuBarGlyph
{

namespace
{

constexpr QSizeF kSize { 18, 16 }; // points

// Drawn in y-down points: the outline's and the mark's places are those of a y-up
// picture 16 points high, flipped once here.
QRectF flipped(double x, double yUp, double w, double h)
{
    return QRectF(x, kSize.height() - yUp - h, w, h);
}

QImage draw(State state, int scale)
{
    QImage image(int(kSize.width() * scale), int(kSize.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    p.setPen(QPen(Qt::black, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(flipped(1.5, 3, 13, 10), 2.5, 2.5);
    const QRectF mark = flipped(13.5, 1, 4, 4);
    switch (state) {
    case State::idle:
        p.setPen(QPen(Qt::black, 1.0));
        p.drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
        break;
    case State::rolling:
    case State::staging:
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(mark);
        break;
    case State::paused:
        p.setPen(QPen(Qt::black, 1.0));
        p.drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRect(flipped(15.0, 2, 1, 2));
        break;
    }
    return image;
}

} // namespace

QString name(State state)
{
    switch (state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::rolling:
        return QStringLiteral("rolling");
    case State::paused:
        return QStringLiteral("paused");
    case State::staging:
        return QStringLiteral("staging");
    }
    return {};
}

const QImage& image(State state, int scale)
{
    static std::map<std::pair<QString, int>, QImage> cache; // never emptied
    scale = std::clamp(scale, 1, 8);
    const auto key = std::make_pair(name(state), scale);
    auto found = cache.find(key);
    if (found == cache.end())
        found = cache.emplace(key, draw(state, scale)).first;
    return found->second;
}

} // namespace MenuBarGlyph

namespace MenuBarItem
{

using Kind = MenuBarItemState::Kind;

MenuBarGlyph::State glyphState(const MenuBarItemState& state)
{
    switch (state.kind) {
    case Kind::countdown:
    case Kind::recording:
        return MenuBarGlyph::State::rolling;
    case Kind::paused:
        return MenuBarGlyph::State::paused;
    case Kind::starting:
    case Kind::finishing:
        return MenuBarGlyph::State::staging;
    case Kind::failed:
    case Kind::idle:
    case Kind::live:
        return MenuBarGlyph::State::idle;
    }
    return MenuBarGlyph::State::idle;
}

bool onRed(const MenuBarItemState& state)
{
    return state.kind == Kind::recording || state.kind == Kind::paused || state.kind == Kind::live;
}

namespace
{

// The template tinted to `colour`.
QImage tinted(const QImage& glyph, QColor colour)
{
    QImage out = glyph.copy();
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), colour);
    return out;
}

} // namespace

double dotScale(double breath)
{
    return 1 - 0.25 * std::clamp(breath, 0.0, 1.0);
}

double dotOpacity(double breath)
{
    return 1 - 0.65 * std::clamp(breath, 0.0, 1.0);
}

QImage trayIcon(const MenuBarItemState& state, bool panelOpen, int side, QColor ink, Motion motion)
{
    QImage icon(side, side, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    const double unit = side / 22.0; // the tray's square is 22 points
    const QRectF pill(0, 0, side, side);
    const bool red = onRed(state);
    p.setPen(Qt::NoPen);
    if (red) {
        p.setBrush(Kivo4Style::Palette::red());
        p.drawRoundedRect(pill, 6 * unit, 6 * unit);
    } else if (panelOpen) {
        p.setBrush(QColor::fromRgbF(1, 1, 1, 0.22));
        p.drawRoundedRect(pill, 6 * unit, 6 * unit);
    }
    const QColor glyphColour = red ? QColor(Qt::white) : ink;
    if (state.kind == Kind::live) {
        // The live pill's white dot, breathing; "LIVE" goes to the tooltip.
        p.setOpacity(dotOpacity(motion.breath));
        p.setBrush(Qt::white);
        const double radius = 3.5 * unit * dotScale(motion.breath);
        p.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);
        return icon;
    }
    const int scale = std::max(1, int(std::ceil(unit)));
    const QImage glyph = tinted(MenuBarGlyph::image(glyphState(state), scale), glyphColour);
    const QRectF glyphRect(2 * unit, 3 * unit, 18 * unit, 16 * unit);
    p.drawImage(glyphRect, glyph);
    // Inside the screen outline (x 1.5 to 14.5, y 3 to 13 points of the glyph).
    const QRectF screen(glyphRect.x() + 2.5 * unit, glyphRect.y() + 4 * unit, 11 * unit, 8 * unit);
    if (state.kind == Kind::countdown) {
        QFont font;
        font.setPixelSize(std::max(1, int(std::lround(8 * unit))));
        font.setBold(true);
        p.setFont(font);
        p.setPen(glyphColour);
        p.drawText(screen, Qt::AlignCenter, QString::number(state.count));
    } else if (state.kind == Kind::finishing) {
        const double fraction = std::isfinite(state.progress) ? std::clamp(state.progress, 0.0, 1.0) : 0.0;
        const QRectF track(screen.x() + unit, screen.center().y() - unit, screen.width() - 2 * unit, 2 * unit);
        QColor dim = glyphColour;
        dim.setAlphaF(0.35);
        p.setBrush(dim);
        p.drawRect(track);
        p.setBrush(glyphColour);
        p.drawRect(QRectF(track.topLeft(), QSizeF(track.width() * fraction, track.height())));
    } else if (state.kind == Kind::paused) {
        // The paused glyph's mark, a ring with a bar, is lost at the glyph's 4 points:
        // drawn as large as the failure's mark so paused reads apart from rolling. It
        // blinks as the paused clock does.
        const QPointF centre(side - 5 * unit, side - 5 * unit);
        p.setBrush(Kivo4Style::Palette::red());
        p.drawEllipse(centre, 4.5 * unit, 4.5 * unit);
        p.setOpacity(motion.pulse ? 0.35 : 1.0);
        p.setPen(QPen(glyphColour, 1.2 * unit));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 3.4 * unit, 3.4 * unit);
        p.setPen(Qt::NoPen);
        p.setBrush(glyphColour);
        p.drawRect(QRectF(centre.x() - 0.6 * unit, centre.y() - 1.7 * unit, 1.2 * unit, 3.4 * unit));
    } else if (state.kind == Kind::failed) {
        const QPointF centre(side - 5 * unit, side - 5 * unit);
        p.setBrush(Kivo4Style::Palette::orange());
        p.drawEllipse(centre, 4.5 * unit, 4.5 * unit);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(centre.x() - 0.6 * unit, centre.y() - 2.8 * unit, 1.2 * unit, 3.4 * unit));
        p.drawEllipse(QPointF(centre.x(), centre.y() + 2.2 * unit), 0.7 * unit, 0.7 * unit);
    }
    return icon;
}

} // namespace MenuBarItem

using Kind = MenuBarItemState::Kind;

MenuBarItemMotion::MenuBarItemMotion(QObject* parent)
    : QObject(parent)
{
    blink_.setDuration(kBlinkMs);
    connect(&blink_, &QAbstractAnimation::finished, this, &MenuBarItemMotion::blinkStep);
    // Out and back as one loop: 0 to 1 is the way to the dimmed dot, 1 to 2 the way back.
    breathing_.setStartValue(0.0);
    breathing_.setEndValue(2.0);
    breathing_.setDuration(2 * kBreathMs);
    breathing_.setLoopCount(-1);
    connect(&breathing_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        static const QEasingCurve easeInOut = [] {
            QEasingCurve curve(QEasingCurve::BezierSpline);
            curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
            return curve;
        }();
        const double v = value.toDouble();
        setBreath(easeInOut.valueForProgress(v <= 1 ? v : 2 - v));
    });
}

void MenuBarItemMotion::follow(const MenuBarItemState& state)
{
    const Kind was = std::exchange(kind_, state.kind);
    if (kind_ == Kind::paused && was != Kind::paused) {
        blink_.stop();
        blink_.start();
    } else if (kind_ != Kind::paused) {
        blink_.stop();
        if (std::exchange(pulse_, false))
            emit changed();
    }
    if (kind_ == Kind::live && was != Kind::live) {
        breathing_.stop();
        breathing_.start();
    } else if (kind_ != Kind::live) {
        breathing_.stop();
        setBreath(0);
    }
}

void MenuBarItemMotion::blinkStep()
{
    if (kind_ != Kind::paused) {
        if (std::exchange(pulse_, false))
            emit changed();
        return;
    }
    pulse_ = !pulse_;
    emit changed();
    blink_.start();
}

double MenuBarItemMotion::steppedBreath() const
{
    return std::round(breath_ * kBreathSteps) / kBreathSteps;
}

void MenuBarItemMotion::setBreath(double breath)
{
    const double before = steppedBreath();
    breath_ = breath;
    if (steppedBreath() != before)
        emit changed();
}

} // namespace Surfaces
