#include "ui/recording/PhoneCard.h"

#include "live/values/LiveFrameBox.h"

namespace Surfaces
{

namespace
{

// The device's frames are pulled at about the rate a mirrored phone sends them.
constexpr int kPullMs = 33;

} // namespace

PhoneCard::Geometry PhoneCard::geometry(Mode mode)
{
    if (mode == Mode::connected)
        return { { 392, 223 }, { 90, 195 }, 20.5, 19, 4, { 82, 187 }, 15, { 26, 8 }, 9 };
    return { { 433, 353 }, { 150, 325 }, 29.5, 28, 6, { 138, 313 }, 23, { 42, 12 }, 13 };
}

QString PhoneCard::statusText(Mode mode, bool hasPicture)
{
    if (mode == Mode::connected)
        return QStringLiteral("Connected by cable");
    return hasPicture ? QStringLiteral("Recording \u00B7 use the device itself")
                      : QStringLiteral("Recording \u00B7 waiting for its screen");
}

QString PhoneCard::hintText(Mode mode)
{
    return mode == Mode::recording ? QStringLiteral("Stop in the tray when you are done.")
                                   : QStringLiteral("Recorded in its real frame. Turn it on to start.");
}

QString PhoneCard::accessibleText(const QString& name, Mode mode, bool hasPicture)
{
    return name + QStringLiteral(", ") + statusText(mode, hasPicture) + QStringLiteral(", ") + hintText(mode);
}

PhoneCard::PhoneCard(QObject* parent)
    : QObject(parent)
{
    pulling_.setInterval(kPullMs);
    connect(&pulling_, &QTimer::timeout, this, &PhoneCard::pull);
}

PhoneCard::~PhoneCard() = default;

void PhoneCard::set(const QString& name, Mode mode, std::shared_ptr<LiveFrameBox> session, QImage still)
{
    show(name, mode, std::move(session), nullptr, std::move(still));
}

void PhoneCard::set(const QString& name, Mode mode, platform::player::FrameStream* preview)
{
    show(name, mode, nullptr, preview, QImage());
}

void PhoneCard::show(const QString& name, Mode mode, std::shared_ptr<LiveFrameBox> session,
    platform::player::FrameStream* preview, QImage still)
{
    const bool hadPicture = hasPicture();
    const QString oldStatus = status();
    const QString oldSpoken = spoken();
    if (name != name_) {
        name_ = name;
        emit nameChanged();
    }
    if (mode != mode_) {
        mode_ = mode;
        emit modeChanged();
    }
    if (preview != preview_) {
        if (preview_)
            disconnect(preview_, nullptr, this, nullptr);
        preview_ = preview;
        if (preview_)
            connect(preview_, &platform::player::FrameStream::frameChanged, this, &PhoneCard::pull);
    }
    const bool newSession = session != session_;
    session_ = std::move(session);
    still_ = std::move(still);
    if (session_) {
        if (newSession) {
            shownAt_ = -1;
            screen_.publish(QImage(), 0);
        }
        pull();
        pulling_.start();
    } else if (preview_) {
        pulling_.stop();
        pull();
    } else {
        pulling_.stop();
        screen_.publish(still_.isNull() ? QImage() : still_.convertToFormat(QImage::Format_ARGB32_Premultiplied), 0);
    }
    if (hadPicture != hasPicture())
        emit pictureChanged();
    if (oldStatus != status())
        emit statusChanged();
    if (oldSpoken != spoken())
        emit spokenChanged();
}

void PhoneCard::clear()
{
    set(name_, mode_, nullptr, QImage());
}

void PhoneCard::pull()
{
    if (!session_) {
        // A preview's stream already holds the picture in the form a frame item shows:
        // it is handed on, not copied.
        if (preview_)
            screen_.publish(preview_->latest(), preview_->latestSeconds());
        return;
    }
    const LiveFrameBox::Snapshot snapshot = session_->snapshot();
    if (!snapshot.buffer || snapshot.buffer->isNull())
        return;
    const double at = snapshot.arrivedAtUptime.value_or(0);
    if (at == shownAt_)
        return;
    shownAt_ = at;
    screen_.publish(snapshot.buffer->convertToFormat(QImage::Format_ARGB32_Premultiplied), at);
}

} // namespace Surfaces
