#include "captions/CaptionAudio.h"
#include "captions/WhisperCaptionEngine.h"

#include "support/TestSupport.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFloat16>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

using kivo::test::freshFolder;
using kivo::test::runProgram;
using platform::speech::WhisperEngine;
using platform::tasks::Cancellation;

namespace
{

// A Whisper model in whisper.cpp's ggml layout with random weights: one layer each
// way, a state of 16 and the multilingual vocabulary's size. It loads and runs like a
// real model (quickly), but what it says is noise.
struct TinyModel {
    int vocab = 51865;
    int audioContext = 1500;
    int state = 16;
    int heads = 2;
    int textContext = 448;
    int mels = 80;
    // Damage, for the loader's checks.
    bool tensors = true;
    int firstTensorDims = 0; // > 0: the first tensor claims this many dimensions
    bool allFloat32 = false; // a layout this whisper.cpp cannot run
};

QByteArray tinyModel(const TinyModel& m)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> weight(-0.2f, 0.2f);

    out << qint32(0x67676d6c);
    const int ftype = m.allFloat32 ? 0 : 1; // 1: matrices in 16-bit floats, the rest in 32
    for (int v : { m.vocab, m.audioContext, m.state, m.heads, 1, m.textContext, m.state, m.heads, 1, m.mels, ftype })
        out << qint32(v);
    out << qint32(m.mels) << qint32(201);
    for (int i = 0; i < m.mels * 201; ++i)
        out << float(0.01f + std::abs(weight(random)) / 10);
    // The text tokens; whisper.cpp names the special ones itself.
    out << qint32(50257);
    for (int i = 0; i < 50257; ++i) {
        const QByteArray word = " w" + QByteArray::number(i);
        out << quint32(word.size());
        out.writeRawData(word.constData(), int(word.size()));
    }
    if (!m.tensors)
        return bytes;

    enum Fill { random32, ones32, random16 };
    bool first = true;
    auto tensor = [&](const QByteArray& name, std::vector<int> shape, Fill fill = random32) {
        if (m.allFloat32 && fill == random16)
            fill = random32;
        out << qint32(first && m.firstTensorDims > 0 ? m.firstTensorDims : int(shape.size())) << qint32(name.size())
            << qint32(fill == random16 ? 1 : 0);
        first = false;
        qint64 count = 1;
        for (int d : shape) {
            out << qint32(d);
            count *= d;
        }
        out.writeRawData(name.constData(), int(name.size()));
        for (qint64 i = 0; i < count; ++i) {
            if (fill == random16) {
                const qfloat16 half(weight(random));
                quint16 bits;
                std::memcpy(&bits, &half, 2);
                out << bits;
            } else {
                out << (fill == ones32 ? 1.0f : weight(random));
            }
        }
    };
    const int s = m.state;
    auto block = [&](const QByteArray& prefix, const QByteArray& attention) {
        tensor(prefix + attention + "_ln.weight", { s }, ones32);
        tensor(prefix + attention + "_ln.bias", { s });
        tensor(prefix + attention + ".query.weight", { s, s }, random16);
        tensor(prefix + attention + ".query.bias", { s });
        tensor(prefix + attention + ".key.weight", { s, s }, random16);
        tensor(prefix + attention + ".value.weight", { s, s }, random16);
        tensor(prefix + attention + ".value.bias", { s });
        tensor(prefix + attention + ".out.weight", { s, s }, random16);
        tensor(prefix + attention + ".out.bias", { s });
    };
    auto mlp = [&](const QByteArray& prefix) {
        tensor(prefix + "mlp_ln.weight", { s }, ones32);
        tensor(prefix + "mlp_ln.bias", { s });
        tensor(prefix + "mlp.0.weight", { s, 4 * s }, random16);
        tensor(prefix + "mlp.0.bias", { 4 * s });
        tensor(prefix + "mlp.2.weight", { 4 * s, s }, random16);
        tensor(prefix + "mlp.2.bias", { s });
    };
    tensor("encoder.positional_embedding", { s, m.audioContext });
    tensor("encoder.conv1.weight", { 3, m.mels, s }, random16);
    tensor("encoder.conv1.bias", { 1, s });
    tensor("encoder.conv2.weight", { 3, s, s }, random16);
    tensor("encoder.conv2.bias", { 1, s });
    tensor("encoder.ln_post.weight", { s }, ones32);
    tensor("encoder.ln_post.bias", { s });
    mlp("encoder.blocks.0.");
    block("encoder.blocks.0.", "attn");
    tensor("decoder.positional_embedding", { s, m.textContext });
    tensor("decoder.token_embedding.weight", { s, m.vocab }, random16);
    tensor("decoder.ln.weight", { s }, ones32);
    tensor("decoder.ln.bias", { s });
    mlp("decoder.blocks.0.");
    block("decoder.blocks.0.", "attn");
    block("decoder.blocks.0.", "cross_attn");
    return bytes;
}

QString modelFolder(const QByteArray& model)
{
    const QString folder = freshFolder("model");
    kivo::test::put(folder + "/" + WhisperEngine::kModelFileName, model);
    return folder;
}

// A movie whose sound is a few seconds of a voice-like sweep.
QString soundMovie(const QString& folder, double seconds)
{
    const QString movie = folder + "/Sound.mov";
    EXPECT_EQ(runProgram("ffmpeg",
                  { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=64x64:r=10", "-f", "lavfi", "-i",
                      QStringLiteral("aevalsrc=0.3*sin(2*PI*(200+100*t)*t):s=48000:d=%1").arg(seconds), "-map", "0:v",
                      "-map", "1:a", "-shortest", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", movie }),
        0);
    return movie;
}

} // namespace

TEST(WhisperCaptionEngine, PassOverARealModelGivesOrderedLinesInsideTheKivo)
{
    const QString folder = modelFolder(tinyModel({}));
    const QString movie = soundMovie(freshFolder(), 3);

    // What the engine itself says about this sound, for comparison.
    const auto samples = CaptionAudio::monoSamples(movie);
    ASSERT_TRUE(samples);
    EXPECT_NEAR(double(samples->size()), 3.0 * 16000, 1600);
    auto engine = WhisperCaptionEngine::load(folder);
    ASSERT_TRUE(engine) << engine.error().description().toStdString();
    const auto results = (*engine)->transcribe(*samples, WhisperCaptionEngine::decodingOptions());
    ASSERT_TRUE(results) << results->size();
    QString said;
    for (const auto& r : *results)
        for (const auto& segment : r.segments)
            said += segment.text;
    (*engine)->unloadModels();
    EXPECT_FALSE((*engine)->isLoaded());

    const auto track = WhisperCaptionEngine::transcribe(movie, 3, folder);
    ASSERT_TRUE(track) << track.error().description().toStdString();
    double lastStart = 0;
    for (const CaptionLine& line : track->lines) {
        EXPECT_FALSE(line.text.contains("<|")) << line.text.toStdString();
        EXPECT_LE(line.text.split(' ').size(), 7);
        EXPECT_GE(line.start, lastStart);
        EXPECT_LE(line.start, line.end);
        EXPECT_LE(line.end, 3.0);
        lastStart = line.start;
        for (const QString& word : line.text.split(' '))
            EXPECT_TRUE(said.contains(word)) << word.toStdString() << " not in " << said.toStdString();
    }
}

TEST(WhisperCaptionEngine, DeadlineStopsTheModelMidway)
{
    const QString folder = modelFolder(tinyModel({}));
    const QString movie = soundMovie(freshFolder(), 3);
    std::atomic<int> workEnded = 0; // 1 finished, 2 stopped
    const auto outcome = WhisperCaptionEngine::withDeadline<CaptionTrack>(
        0.0, WhisperCaptionEngine::defaultSleep, [&](const Cancellation& task) {
            auto track = WhisperCaptionEngine::pass(movie, 3, folder, task);
            workEnded = !track && track.error().isTaskCancelled() ? 2 : 1;
            return track;
        });
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), CaptionFailure(CaptionError::timedOut(0)));
    for (int i = 0; i < 400 && workEnded == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(workEnded, 2);
}

TEST(WhisperCaptionEngine, MissingOrDamagedModelsFailTheLoad)
{
    const QByteArray good = tinyModel({});
    QByteArray badMagic = good;
    badMagic[0] = 'x';
    // The header's vocabulary size (after the magic) claims 2^30 tokens.
    QByteArray hugeVocabulary = good;
    hugeVocabulary.replace(4, 4, QByteArray("\0\0\0\x40", 4));
    const struct {
        const char* name;
        std::optional<QByteArray> model;
    } cases[] = {
        { "missing", std::nullopt },
        { "empty", QByteArray() },
        { "cut short", good.left(good.size() / 2) },
        { "cut inside the header", good.left(30) },
        { "no weights", tinyModel({ .tensors = false }) },
        { "bad magic", badMagic },
        { "a tensor of nine dimensions", tinyModel({ .firstTensorDims = 9 }) },
        { "a huge vocabulary", hugeVocabulary },
        { "heads that do not divide the state", tinyModel({ .heads = 3 }) },
        { "one byte too many", good + QByteArray(1, '\0') },
        { "all weights in 32-bit floats", tinyModel({ .allFloat32 = true }) },
    };
    const QString movie = soundMovie(freshFolder(), 1);
    for (const auto& c : cases) {
        const QString folder = c.model ? modelFolder(*c.model) : freshFolder("no-model");
        const auto loaded = WhisperCaptionEngine::load(folder);
        ASSERT_FALSE(loaded) << c.name;
        ASSERT_TRUE(loaded.error().passed()) << c.name;
        EXPECT_EQ(loaded.error().passed()->domain, "KivoWhisper") << c.name;
        const auto pass = WhisperCaptionEngine::transcribe(movie, 1, folder);
        ASSERT_FALSE(pass) << c.name;
        EXPECT_EQ(pass.error(), loaded.error()) << c.name;
    }
}

TEST(WhisperCaptionEngine, NoSoundNeverLoadsTheModel)
{
    const QString folder = freshFolder();
    const QString mute = folder + "/Mute.mov";
    ASSERT_EQ(runProgram("ffmpeg",
                  { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=64x64:r=10", "-t", "1", "-c:v", "libx264",
                      "-preset", "ultrafast", mute }),
        0);
    // The model folder is empty: a load would fail with another error.
    const auto pass = WhisperCaptionEngine::transcribe(mute, 1, freshFolder("no-model"));
    ASSERT_FALSE(pass);
    EXPECT_EQ(pass.error(), CaptionFailure(CaptionError::noAudio()));
}
