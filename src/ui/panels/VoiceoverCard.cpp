#include "ui/panels/VoiceoverCard.h"

#include "ui/panels/CaptionsListModel.h"

#include <QVariantMap>

#include <cmath>

namespace Surfaces
{

using Kind = VoiceoverModel::State::Kind;

namespace VoiceoverCardTexts
{

QString headline(const VoiceoverModel::State& state)
{
    switch (state.kind) {
    case Kind::ready:
    case Kind::idle:
        return QStringLiteral("Talk over the kivo");
    case Kind::countdown:
        return QStringLiteral("Talk in ") + QString::number(state.number) + QStringLiteral("\u2026");
    case Kind::recording:
        return QStringLiteral("Recording your voice");
    case Kind::added:
        return QStringLiteral("Voiceover added");
    case Kind::failed:
        return QStringLiteral("No voiceover this time");
    }
    return {};
}

QString detail(const VoiceoverModel::State& state, double seconds, const std::function<QString(double)>& clock)
{
    switch (state.kind) {
    case Kind::ready:
    case Kind::countdown:
        return QStringLiteral("Starts at ") + clock(state.at)
            + QStringLiteral(". The kivo plays while you talk; your mic is lowered under it.");
    case Kind::recording:
        // One decimal, written the same whatever the person's locale.
        return QString::number(std::isfinite(seconds) ? seconds : 0, 'f', 1)
            + QStringLiteral(" s \u00B7 press Stop when you are done");
    case Kind::added:
    case Kind::failed:
        return state.sentence;
    case Kind::idle:
        return {};
    }
    return {};
}

std::vector<Button> buttons(const VoiceoverModel::State& state)
{
    switch (state.kind) {
    case Kind::ready:
    case Kind::countdown:
        return {
            { QStringLiteral("Cancel"), QStringLiteral("plain"), QStringLiteral("cancel"), {}, true, {} },
            { QStringLiteral("Start talking"), QStringLiteral("record"), QStringLiteral("start"), QStringLiteral("dot"),
                state.kind == Kind::ready, {} },
        };
    case Kind::recording:
        return { { QStringLiteral("Stop"), QStringLiteral("record"), QStringLiteral("stop"), QStringLiteral("stop"),
            true, QStringLiteral("Stop (Space)") } };
    case Kind::failed:
        return { { QStringLiteral("Done"), QStringLiteral("plain"), QStringLiteral("cancel"), {}, true, {} } };
    case Kind::added:
    case Kind::idle:
        return {};
    }
    return {};
}

std::optional<QString> dismissalKey(const VoiceoverModel::State& state)
{
    if (state.kind == Kind::added)
        return state.sentence;
    return std::nullopt;
}

} // namespace VoiceoverCardTexts

namespace
{

QString stateName(Kind kind)
{
    switch (kind) {
    case Kind::ready:
        return QStringLiteral("ready");
    case Kind::countdown:
        return QStringLiteral("countdown");
    case Kind::recording:
        return QStringLiteral("recording");
    case Kind::added:
        return QStringLiteral("added");
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::idle:
        return QStringLiteral("idle");
    }
    return {};
}

} // namespace

VoiceoverCard::VoiceoverCard(VoiceoverModel& model, Clock clock, QObject* parent)
    : QObject(parent)
    , model_(&model)
    , clock_(clock ? std::move(clock) : Clock(&CaptionsListLayout::clock))
{
    dismissal_.setSingleShot(true);
    dismissal_.setInterval(kDismissalMilliseconds);
    connect(&dismissal_, &QTimer::timeout, this, [this] {
        // Any sentence: a new voiceover added meanwhile goes with the same timer.
        if (model_ && model_->state().kind == Kind::added)
            model_->cancel();
    });
    connect(&model, &VoiceoverModel::stateChanged, this, &VoiceoverCard::follow);
    connect(&model, &VoiceoverModel::secondsChanged, this, &VoiceoverCard::changed);
    follow();
}

void VoiceoverCard::follow()
{
    const std::optional<QString> key
        = model_ ? VoiceoverCardTexts::dismissalKey(model_->state()) : std::optional<QString>();
    if (key != key_) {
        key_ = key;
        dismissal_.stop();
        if (key_)
            dismissal_.start();
    }
    emit changed();
}

QString VoiceoverCard::state() const
{
    return model_ ? stateName(model_->state().kind) : stateName(Kind::idle);
}

bool VoiceoverCard::shown() const
{
    return model_ && model_->state().kind != Kind::idle;
}

bool VoiceoverCard::recording() const
{
    return model_ && model_->state().kind == Kind::recording;
}

QString VoiceoverCard::headline() const
{
    return VoiceoverCardTexts::headline(model_ ? model_->state() : VoiceoverModel::State::idle());
}

QString VoiceoverCard::detail() const
{
    if (!model_)
        return {};
    return VoiceoverCardTexts::detail(model_->state(), model_->seconds(), clock_);
}

QVariantList VoiceoverCard::buttons() const
{
    QVariantList list;
    if (!model_)
        return list;
    for (const VoiceoverCardTexts::Button& button : VoiceoverCardTexts::buttons(model_->state()))
        list.append(QVariantMap { { QStringLiteral("title"), button.title }, { QStringLiteral("kind"), button.kind },
            { QStringLiteral("action"), button.action }, { QStringLiteral("label"), button.label },
            { QStringLiteral("enabled"), button.enabled }, { QStringLiteral("tooltip"), button.tooltip } });
    return list;
}

void VoiceoverCard::act(const QString& action)
{
    if (!model_)
        return;
    for (const VoiceoverCardTexts::Button& button : VoiceoverCardTexts::buttons(model_->state())) {
        if (button.action != action || !button.enabled)
            continue;
        if (action == QLatin1String("cancel"))
            model_->cancel();
        else if (action == QLatin1String("start"))
            model_->start();
        else if (action == QLatin1String("stop"))
            model_->stop();
        return;
    }
}

} // namespace Surfaces
