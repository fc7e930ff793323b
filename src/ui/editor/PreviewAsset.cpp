#include "ui/editor/PreviewAsset.h"

#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "share/PCMSource.h"
#include "share/ShareAudioMixer.h"

#include <QFileInfo>

#include <algorithm>

PreviewAsset::Built PreviewAsset::make(const QString& movieURL, const QList<Voiceover>& voiceovers, double)
{
    Built built;
    built.movieURL = movieURL;
    if (auto info = platform::media::probeMovie(movieURL))
        built.hasKivoSound = info->audioTrackCount() > 0;
    for (qsizetype i = 0; i < voiceovers.size(); ++i) {
        const Voiceover& v = voiceovers[i];
        // Every voiceover lowers the recording as the export does, even one whose sound
        // cannot be played here.
        built.voices.push_back({ v.start, v.duration, v.micUnder });
        // The name comes from the edits file: only the name the naming rule gives this kivo
        // is opened.
        const std::optional<QString> path = v.audioPath(movieURL);
        bool readable = path && QFileInfo(*path).isFile();
        if (readable) {
            auto info = platform::media::probeMovie(*path);
            readable = info && info->audioTrackCount() > 0;
        }
        if (!readable) {
            platform::log::write(QStringLiteral("Kivo: the voiceover file %1 could not be read, so the preview plays "
                                                "without it.")
                                     .arg(QFileInfo(v.file).fileName()));
            continue;
        }
        built.voiceFiles[int(i)] = *path;
    }
    return built;
}

PreviewSound::PreviewSound(const PreviewAsset::Built& built, const EditPlan& plan, double rawDuration)
    : inputs_(built.voices)
    , plan_(plan, rawDuration, built.voices, true, 48000)
{
    try {
        if (built.hasKivoSound)
            kivo_ = AssetPCMSource::open(built.movieURL, QStringLiteral("The kivo's sound"));
    } catch (const ShareAudioError& error) {
        platform::log::write(QStringLiteral("Kivo: ") + error.sentence());
    }
    for (const auto& [index, path] : built.voiceFiles) {
        try {
            if (auto source = AssetPCMSource::open(path, QStringLiteral("A voiceover")))
                voices_[index] = std::move(source);
        } catch (const ShareAudioError& error) {
            platform::log::write(QStringLiteral("Kivo: the voiceover file %1 could not be read, so the preview plays "
                                                "without it.")
                                     .arg(QFileInfo(path).fileName()));
        }
    }
}

PreviewSound::~PreviewSound() = default;

void PreviewSound::setPlan(const EditPlan& plan, double rawDuration)
{
    ShareAudioPlan next(plan, rawDuration, inputs_, true, 48000);
    std::lock_guard lock(mutex_);
    plan_ = std::move(next);
}

ShareAudioPlan PreviewSound::audioPlan() const
{
    std::lock_guard lock(mutex_);
    return plan_;
}

std::vector<float> PreviewSound::read(int64_t from, int64_t count)
{
    std::vector<float> out(size_t(std::max<int64_t>(count, 0)) * 2, 0.0f);
    if (count < 1 || from + count <= 0)
        return out;
    // The export's own mixer over the plan moved so that `from` is its first frame: every
    // gain, ramp and sum is the one the export computes for those frames.
    const int64_t first = std::max<int64_t>(from, 0);
    ShareAudioPlan shifted = audioPlan();
    for (ShareAudioPlan::Piece& piece : shifted.pieces)
        piece.outStart -= first;
    for (ShareAudioPlan::Voice& voice : shifted.voices)
        voice.outStart -= first;
    shifted.totalFrames -= first;
    if (shifted.totalFrames <= 0)
        return out;
    std::map<int, PCMSource*> voices;
    for (const auto& [index, source] : voices_)
        voices[index] = source.get();
    ShareAudioMixer mixer(std::move(shifted), kivo_.get(), std::move(voices));
    try {
        const std::optional<ShareAudioMixer::Chunk> chunk = mixer.next(from + count - first);
        if (chunk)
            std::copy(chunk->samples.begin(), chunk->samples.end(), out.begin() + (first - from) * 2);
    } catch (const ShareAudioError&) {
        // A source that fails part-way plays as silence; the picture goes on.
    }
    return out;
}
