#include "ui/editor/KivoPlayer4.h"

namespace Surfaces
{

KivoPlayer4::KivoPlayer4(QString movieURL, double duration, KivoEdits edits, QObject* parent)
    : QObject(parent)
    , player_(std::make_unique<platform::player::MoviePlayer>())
    , sound_(std::make_unique<platform::player::SoundOut>())
    , movieURL_(std::move(movieURL))
    , duration_(duration)
    , edits_(std::move(edits))
    , timeline_(EditPlan {}, 0)
    , stillGate_(std::make_shared<PreviewStillGate>())
{
}

KivoPlayer4::~KivoPlayer4() = default;
QFuture<void> KivoPlayer4::load() { return QtFuture::makeReadyFuture(); }
void KivoPlayer4::play() { }
void KivoPlayer4::pause() { }
void KivoPlayer4::seek(double) { }
void KivoPlayer4::setCaptions(const CaptionTrack& track) { update(track); }
void KivoPlayer4::scheduleRebuild(bool) { }
void KivoPlayer4::beginStaged(QSizeF) { }
void KivoPlayer4::endStaged() { }
void KivoPlayer4::update(const KivoEdits&) { }
void KivoPlayer4::update(const CaptionTrack&) { }
void KivoPlayer4::setAiming(std::optional<QUuid>) { }
void KivoPlayer4::setViewPixels(QSizeF) { }
std::optional<KivoPlayer4::StageCamera> KivoPlayer4::stageCamera() const { return std::nullopt; }
platform::player::FrameStream* KivoPlayer4::cameraFrames() const { return cameraPlayer_ ? cameraPlayer_->frames() : nullptr; }
double KivoPlayer4::cameraTime(double raw) const { return raw; }
KivoLook::Shape KivoPlayer4::previewShape() const { return edits_.look.shape; }

} // namespace Surfaces
