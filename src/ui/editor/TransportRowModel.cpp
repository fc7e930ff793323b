#include "ui/editor/TransportRowModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Surfaces
{

TransportRowModel::TransportRowModel(QObject* parent)
    : QObject(parent)
{
}

void TransportRowModel::setEditor(QObject* object)
{
    auto* editor = qobject_cast<EditorModel*>(object);
    if (editor == editor_)
        return;
    if (editor_)
        editor_->disconnectFrom(this);
    editor_ = editor;
    if (editor_) {
        connect(editor_, &EditorModel::changed, this, &TransportRowModel::changed);
        KivoPlayer4& player = editor_->player();
        connect(&player, &KivoPlayer4::isPlayingChanged, this, &TransportRowModel::changed);
        connect(&player, &KivoPlayer4::outputTimeChanged, this, &TransportRowModel::changed);
        connect(&player, &KivoPlayer4::outputDurationChanged, this, &TransportRowModel::changed);
        connect(&editor_->captions(), &CaptionsModel::stateChanged, this, &TransportRowModel::changed);
        connect(&editor_->captions(), &CaptionsModel::linesChanged, this, &TransportRowModel::changed);
        connect(&editor_->captions(), &CaptionsModel::isOpenChanged, this, &TransportRowModel::changed);
        connect(&editor_->voiceover(), &VoiceoverModel::stateChanged, this, &TransportRowModel::changed);
    }
    emit changed();
}

bool TransportRowModel::isPlaying() const
{
    return editor_ && editor_->player().isPlaying();
}

QString TransportRowModel::timeNow() const
{
    return preciseClock(editor_ ? editor_->player().outputTime() : 0);
}

QString TransportRowModel::timeLength() const
{
    return preciseClock(editor_ ? editor_->player().outputDuration() : 0);
}

QString TransportRowModel::voiceoverHelp() const
{
    return voiceoverHelp(editor_ && editor_->voiceover().state().kind == VoiceoverModel::State::Kind::recording);
}

QString TransportRowModel::voiceoverHelp(bool recording)
{
    return recording ? QStringLiteral("Stop the voiceover (Space)")
                     : QStringLiteral("Talk over the kivo from the playhead");
}

QString TransportRowModel::captionsTitle() const
{
    return editor_ ? editor_->captions().buttonTitle() : QString();
}

bool TransportRowModel::captionsOn() const
{
    return editor_ && editor_->captions().buttonIsOn();
}

void TransportRowModel::playPause()
{
    if (!editor_)
        return;
    if (editor_->player().isPlaying())
        editor_->player().pause();
    else
        editor_->player().play();
}

void TransportRowModel::voiceover()
{
    if (editor_)
        editor_->voiceover().buttonPressed();
}

void TransportRowModel::captions()
{
    if (editor_)
        editor_->captions().buttonPressed();
}

void TransportRowModel::addZoom()
{
    if (editor_)
        editor_->addZoom();
}

void TransportRowModel::cut()
{
    if (editor_)
        editor_->cut();
}

void TransportRowModel::addBlur()
{
    if (editor_)
        editor_->addBlur();
}

QString TransportRowModel::preciseClock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    // Times beyond any recording are clamped rather than overflowing the count.
    constexpr double kMostTenths = static_cast<double>(std::numeric_limits<qint64>::max() / 2);
    const qint64 tenths = static_cast<qint64>(std::min(std::round(seconds * 10), kMostTenths));
    return QString::asprintf("%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
        static_cast<long long>((tenths / 10) % 60), static_cast<long long>(tenths % 10));
}

} // namespace Surfaces
