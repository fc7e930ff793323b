#pragma once

#include "edit/EditPlan.h"
#include "edit/TimeRemap.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "render/StagingEnginePublish.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

// The pipeline the staging and the reframe share: the raw movie read frame by frame,
// each frame timed through the edit, thinned where a speed-up packs frames closer than
// 1/120 s, drawn on several threads and written in order; every sound track passed
// through as stored at its output time; a stall watchdog; the result published over
// the destination. The engines differ in what they draw and in their words.
namespace OfflineRender
{

// What a drawing needs to know of one frame. The pipeline fills the times and the
// camera picture; `prepare` may fill the rest, in frame order.
struct FrameContext {
    double rawTime = 0;
    double outputTime = 0;
    double previousOutputTime = -1; // of the frame before, -1 for the first
    QImage camera; // null when there is none (yet)
    // The recorded picture still decoded, for a draw that makes it itself (the job's
    // `drawsDecoded`; the source image is then null), with the drawing thread's unpacker.
    platform::media::DecodedPicture decoded;
    platform::media::PictureUnpacker* unpacker = nullptr;
    // For an engine's own use (the reframe's pointer, crop window and its scale).
    QPointF pointer;
    QRectF crop;
    double scale = 1;
    double offset = 0;
};

using FrameDraw = std::function<QImage(const QImage& source, const FrameContext& frame)>;

// The ways a render fails on its own; the engines word them.
struct RenderError {
    enum class Kind {
        writerFailed, // detail: the writer's words
        readFailed, // detail: the reader's words, may be empty
        frameRefused, // detail: the writer's words, may be empty
        audioReadFailed,
        audioRefused,
        finishFailed,
        stalled,
        noFrames,
    };
    Kind kind = Kind::noFrames;
    QString detail;
};

using Failure = std::variant<RenderError, StagingEngine::PublishError, StagingEngine::RestoreFailedError,
    platform::files::FileError, platform::media::MediaError>;

struct Job {
    QString movieURL;
    double rawDuration = 0;
    QSize outputSize;
    TimeRemap remap;
    std::vector<IdleSpan> removed; // frames inside are not drawn
    std::vector<IdleSpan> droppedAudio; // sound inside is left out
    platform::media::MovieWriter::Container container = platform::media::MovieWriter::Container::quickTime;
    int64_t minimumBitRate = 8'000'000;
    QString destination; // published there
    bool withAudio = false;
    std::optional<QString> cameraURL; // read when given
    double cameraOffset = 0; // seconds added to a frame's raw time to find its camera picture
    QString watchdogLabel;
    std::function<void(double)> progress; // share of the recording read, from the render's threads
    std::function<void(FrameContext&)> prepare; // in frame order, for frames that will be drawn
    std::function<FrameDraw()> makeDraw; // once per drawing thread, on that thread
    // The draws take the recorded picture decoded and make it where they draw it: the
    // frames in flight hold the decoder's planes rather than whole BGRA pictures.
    bool drawsDecoded = false;
};

struct Result {
    double lastOutputTime = -1;
    int64_t framesWritten = 0;
};

// How an engine words the pipeline's failures: its own error type (with `unreadable`,
// `writerFailed` and `stalled`) and its own two sentences.
struct Words {
    const char* frameRefused; // "A staged frame was refused."
    const char* noFrames; // "No frames could be staged."
};

template <class Error, class EngineFailure> EngineFailure worded(const Failure& failure, const Words& words)
{
    if (const auto* e = std::get_if<RenderError>(&failure)) {
        const auto detailOr
            = [&](const char* otherwise) { return e->detail.isEmpty() ? QString::fromUtf8(otherwise) : e->detail; };
        switch (e->kind) {
        case RenderError::Kind::writerFailed:
            return Error::writerFailed(detailOr("Could not start."));
        case RenderError::Kind::readFailed:
            return Error::unreadable(detailOr("Read failed mid-kivo."));
        case RenderError::Kind::frameRefused:
            return Error::writerFailed(detailOr(words.frameRefused));
        case RenderError::Kind::audioReadFailed:
            return Error::unreadable(detailOr("An audio track could not be read mid-kivo."));
        case RenderError::Kind::audioRefused:
            return Error::writerFailed(detailOr("An audio track was refused."));
        case RenderError::Kind::finishFailed:
            return Error::writerFailed(detailOr("Finish failed."));
        case RenderError::Kind::stalled:
            return Error::stalled();
        case RenderError::Kind::noFrames:
            return Error::unreadable(QString::fromUtf8(words.noFrames));
        }
        return Error::unreadable(e->detail);
    }
    return std::visit(
        [](const auto& e) -> EngineFailure {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, RenderError>)
                return Error::unreadable(e.detail);
            else
                return e;
        },
        failure);
}

// The sentence of any of an engine's failures: its own errors' descriptions, the
// files' and the movie layer's messages.
template <class EngineFailure> QString describeFailure(const EngineFailure& failure)
{
    return std::visit(
        [](const auto& e) -> QString {
            if constexpr (requires { e.errorDescription(); })
                return e.errorDescription();
            else
                return e.message;
        },
        failure);
}

inline const char* const kEmptyEditSentence
    = "This edit removes the whole kivo. Move the trim handles or delete a cut, then export again.";

// How many frames are drawn at once, at most.
int drawingThreads();
// The same for recorded pictures of `source` drawn into frames of `canvas`: fewer where
// the pictures each drawing thread holds would take the render past its memory budget,
// so a large frame does not multiply the render's memory by the machine's cores.
int drawingThreads(QSize source, QSize canvas);
// What one drawing thread holds at its busiest, in bytes: its canvas and its spare
// picture, the frame it converted for the encoder and the decoded picture it draws.
int64_t drawingThreadBytes(QSize source, QSize canvas);

// Runs the render with `reader`, the job's movie as the engine opened it (nothing read
// yet); blocks the calling thread. A failed render removes its partial file and leaves
// the destination as it was.
std::expected<Result, Failure> run(const Job& job, std::unique_ptr<platform::media::MovieReader> reader);

} // namespace OfflineRender
