#include "ui/editor/PreviewAsset.h"

#include "share/PCMSource.h"

PreviewAsset::Built PreviewAsset::make(const QString& movieURL, const QList<Voiceover>&, double)
{
    Built built;
    built.movieURL = movieURL;
    return built;
}

PreviewSound::PreviewSound(const PreviewAsset::Built&, const EditPlan&, double) { }
PreviewSound::~PreviewSound() = default;
std::vector<float> PreviewSound::read(int64_t, int64_t count) { return std::vector<float>(size_t(std::max<int64_t>(count, 0)) * 2, 0.f); }
float PreviewSound::kivoGain(int64_t) const { return 1; }
