#pragma once

#include "edit/Voiceover.h"
#include "share/ShareAudioPlan.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class PCMSource;

// What the preview plays: the recorded movie's picture on its raw time axis, and the
// finished movie's sound in output time, laid out by the same audio plan the export
// uses (the kivo's sound silent inside sped-up skips, each voiceover at its output
// place at normal speed, the recording lowered under voiceovers with the export's
// ramps, under overlapping voices to the lowest of their levels).
struct PreviewAsset {
    struct Built {
        QString movieURL;
        bool hasKivoSound = false; // the movie holds an audio track
        // Voiceovers that could be read: the index in the list given, and the file.
        std::map<int, QString> voiceFiles;
        std::vector<ShareAudioPlan::VoiceInput> voices; // one per voiceover given, in order
    };

    // Looks at the movie's sound and the voiceover files, each only through
    // Voiceover::audioPath. Never fails: a voiceover that cannot be read is logged with
    // its file name and left out. Blocks; run it off the main thread.
    static Built make(const QString& movieURL, const QList<Voiceover>& voiceovers, double duration);
};

// The preview's sound at output times: reads the kivo's sound and the voiceovers and
// mixes them as the export does. read() from one thread at a time (the sound thread);
// setPlan() from any.
class PreviewSound
{
public:
    // `plan` is the edit plan as the look wears it.
    PreviewSound(const PreviewAsset::Built& built, const EditPlan& plan, double rawDuration);
    ~PreviewSound();

    // The plan the sound is laid out by, for an edit that changed without a new asset.
    void setPlan(const EditPlan& plan, double rawDuration);
    ShareAudioPlan audioPlan() const;
    // 2 x count interleaved stereo floats at 48 kHz for output frames from..<from + count;
    // silence outside the plan and where a source fails.
    std::vector<float> read(int64_t from, int64_t count);

private:
    mutable std::mutex mutex_; // the plan is swapped on the main thread, read on the sound thread
    std::vector<ShareAudioPlan::VoiceInput> inputs_;
    ShareAudioPlan plan_;
    std::unique_ptr<PCMSource> kivo_;
    std::map<int, std::unique_ptr<PCMSource>> voices_;
};
