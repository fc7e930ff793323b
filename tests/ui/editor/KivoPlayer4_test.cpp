// kivo-test-needs: pulse
// The editor's preview player on real recordings with numbered frames and speech bursts:
// what it shows and sounds at output times against an export of the same edit, seeks
// while paused and while playing, cuts, skips at every speed, a voiceover, and the camera
// movie in step with its offset.

#include "ui/editor/KivoPlayer4.h"

#include "platform/audio/SoundServer.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "share/ShareEngine.h"
#include "support/FixtureKivo.h"
#include "support/SoundMonitor.h"
#include "support/TestSupport.h"
#include "voiceover/VoiceoverPCMFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using kivo::test::FixtureKivo;
using Surfaces::KivoPlayer4;

namespace
{

constexpr int kWaitMs = 60000;
constexpr double kFps = 30;

struct Recording {
    QString folder;
    QString movie;
    double duration = 0;
};

Recording record(const QString& name)
{
    FixtureKivo spec;
    spec.name = name;
    Recording r;
    r.folder = kivo::test::freshFolder(name);
    const auto made = spec.make(r.folder);
    EXPECT_TRUE(made) << (made ? "" : made.error().toStdString());
    if (made) {
        r.movie = made->movieURL;
        r.duration = made->duration;
    }
    return r;
}

// A voiceover of a 660 Hz tone (or of silence), written beside the movie under the name
// the naming rule gives it.
Voiceover voiceover(const Recording& r, double start, double seconds, double micUnder = 0.3, double level = 0.3)
{
    Voiceover voice;
    voice.id = QUuid::createUuid();
    voice.start = start;
    voice.duration = seconds;
    voice.micUnder = micUnder;
    voice.file = Voiceover::fileName(r.movie, voice.id, QStringLiteral("caf"));
    auto file = VoiceoverPCMFile::create(QDir(r.folder).filePath(voice.file), 1);
    EXPECT_TRUE(file);
    PCMBuffer buffer;
    buffer.channels = 1;
    buffer.sampleRate = 48000;
    for (int i = 0; i < int(seconds * 48000); ++i)
        buffer.samples.push_back(int16_t(level * 32767 * std::sin(2 * M_PI * 660 * i / 48000.0)));
    EXPECT_TRUE((*file)->write(buffer));
    (*file)->close();
    return voice;
}

// Two clips with a cut between them, two sped-up stretches in the first (one over speech,
// one over silence), square corners.
KivoEdits edit(const Recording& r, double skipRate)
{
    KivoEdits edits;
    edits.plan.clips = std::vector<KivoClip> { KivoClip { QUuid::createUuid(), 0.2, 3.0 },
        KivoClip { QUuid::createUuid(), 4.0, r.duration } };
    edits.plan.skips = { SkipDecision { IdleSpan { 0.8, 1.6 }, false, skipRate },
        SkipDecision { IdleSpan { 2.2, 2.9 }, false, skipRate } };
    edits.look.deadAir = true;
    edits.look.corners = 0;
    edits.look.cameraBubble = false;
    return edits;
}

std::unique_ptr<KivoPlayer4> loaded(const Recording& r, const KivoEdits& edits, QSizeF view = QSizeF(1280, 720))
{
    auto player = std::make_unique<KivoPlayer4>(r.movie, r.duration, edits);
    player->setViewPixels(view);
    QFuture<void> load = player->load();
    EXPECT_TRUE(kivo::test::waitUntil([&] { return load.isFinished(); }, kWaitMs));
    return player;
}

// The frame number shown on the screen card of a dressed frame.
int cardNumber(const QImage& frame, const KivoPlayer4& player)
{
    const auto camera = player.stageCamera();
    if (frame.isNull() || !camera)
        return -2;
    KivoCompositor compositor(player.edits().look, player.edits().plan, *player.track(), player.keystrokes(),
        player.captions(), player.sourceSize(), QSizeF(frame.size()), player.duration(), std::nullopt);
    const QRectF card = compositor.renderer.geometry.screenRect; // origin bottom left
    const QRectF top(card.x(), frame.height() - card.y() - card.height(), card.width(), card.height());
    return FixtureKivo::frameNumber(frame.copy(top.toAlignedRect().adjusted(2, 2, -2, -2)));
}

// Shows raw time `raw` paused and waits for its frame.
QImage shownAt(KivoPlayer4& player, double raw)
{
    player.seek(raw);
    const double due = std::floor(player.rawTime() * kFps + 1e-6) / kFps;
    EXPECT_TRUE(kivo::test::waitUntil([&] { return std::abs(player.frames()->latestSeconds() - due) < 1e-3; }, kWaitMs))
        << "raw " << raw << " shows " << player.frames()->latestSeconds();
    return player.frames()->latest();
}

double rms(const std::vector<float>& interleaved)
{
    if (interleaved.empty())
        return 0;
    double sum = 0;
    for (float s : interleaved)
        sum += double(s) * s;
    return std::sqrt(sum / double(interleaved.size()));
}

// The preview's sound over output seconds [from, from + seconds).
double previewLevel(const KivoPlayer4& player, double from, double seconds)
{
    return rms(player.previewSound()->read(std::llround(from * 48000), std::llround(seconds * 48000)));
}

struct Export {
    QString url;
    std::unique_ptr<platform::media::MovieReader> reader;

    QImage frame(double output)
    {
        EXPECT_TRUE(reader->setVideoRange(platform::media::MediaTimeRange::fromSeconds(output, output + 0.5, 600)));
        auto next = reader->nextVideoFrame();
        return next && *next ? (*next)->image : QImage();
    }
    double level(double from, double seconds)
    {
        auto read = reader->readAllAudio(platform::media::MovieReader::AudioFormat::standard(),
            platform::media::MediaTimeRange::fromSeconds(from, from + seconds, 48000));
        if (!read || read->empty())
            return -1;
        return rms(platform::media::MovieReader::mix(*read).samples);
    }
};

Export exported(const Recording& r, const KivoEdits& edits)
{
    ShareEngine::Environment env;
    env.keepOriginal = [] { return true; };
    env.removeOriginal = [](const QString&) {};
    env.copyToClipboard = [](const QString&) {};
    env.wallpaperURL = [] { return std::optional<QString>(); };
    env.copiesFolder = [] { return kivo::test::freshFolder("copies"); };
    env.didShare = [](const QString&, const QString&, const QString&) {};
    ShareEngine engine(env);
    const QString out = kivo::test::freshFolder("exports");
    QFuture<ShareOutcome> sharing = engine.share(ShareKivo { QFileInfo(r.movie).completeBaseName(), r.movie, edits },
        ShareKind::video, ShareQuality::p720, ShareDestination::save(out));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return sharing.isFinished(); }, 240000));
    Export e;
    if (!sharing.isFinished() || sharing.result().kind() != ShareOutcome::Kind::finished) {
        ADD_FAILURE() << "the export did not finish";
        return e;
    }
    e.url = sharing.result().url();
    auto reader = platform::media::MovieReader::open(e.url);
    EXPECT_TRUE(reader);
    if (reader)
        e.reader = std::move(*reader);
    return e;
}

} // namespace

TEST(KivoPlayer4, IsHeardThroughTheSoundServerWhilePlaying)
{
    const Recording r = record("Heard");
    auto player = loaded(r, KivoEdits {});
    kivo::test::SoundMonitor monitor;
    // The null sink takes a new stream up only after a while; the player opened its stream
    // when it loaded.
    ASSERT_TRUE(
        kivo::test::waitUntil([&] { return player->sound().latencySeconds() > 0 && monitor.listening(); }, kWaitMs));
    player->seek(0.6);
    player->play();
    // The first burst of speech is heard...
    EXPECT_TRUE(kivo::test::waitUntil([&] { return monitor.level() > 0.1 || player->rawTime() > 1.9; }, kWaitMs));
    EXPECT_GT(monitor.level(), 0.1) << "at " << player->rawTime();
    // ...the pause after it is not...
    ASSERT_TRUE(kivo::test::waitUntil([&] { return player->rawTime() > 3.2; }, kWaitMs));
    EXPECT_LT(monitor.level(), 0.02) << "at " << player->rawTime();
    // ...and nothing is heard once paused.
    player->seek(1.0);
    EXPECT_TRUE(kivo::test::waitUntil([&] { return monitor.level() > 0.1; }, kWaitMs));
    player->pause();
    EXPECT_TRUE(kivo::test::waitUntil([&] { return monitor.level() < 0.01; }, kWaitMs));
    EXPECT_FALSE(player->sound().isRunning());
}

TEST(KivoPlayer4, ShowsAndSoundsWhatTheExportWritesAtEachOutputTime)
{
    const Recording r = record("Compared");
    KivoEdits edits = edit(r, 4);
    edits.voiceovers = { voiceover(r, 4.2, 0.6) };
    Export movie = exported(r, edits);
    ASSERT_TRUE(movie.reader);
    auto player = loaded(r, edits);
    ASSERT_TRUE(player->previewSound());
    EXPECT_FALSE(player->problem()) << player->problemText().toStdString();

    auto probe = platform::media::probeMovie(movie.url);
    ASSERT_TRUE(probe);
    EXPECT_NEAR(player->outputDuration(), probe->durationSeconds, 0.05);

    const ClipTimeline& timeline = player->timeline();
    std::vector<double> times;
    // On the export's frame grid, so both show the frame of the same output time.
    for (double t = 0.1; t < player->outputDuration() - 0.1; t += 0.23)
        times.push_back(std::round(t * 60) / 60);
    // The voiceover's place, and the silence just before it.
    times.push_back(*timeline.output(4.4));
    times.push_back(*timeline.output(4.05));
    int compared = 0;
    for (double output : times) {
        const double raw = timeline.raw(output);
        const double frames = raw * kFps;
        // Halfway between two frames either may be shown by rounding; those times are passed.
        if (std::abs(frames - std::round(frames)) < 0.1)
            continue;
        const QImage preview = shownAt(*player, raw);
        const int expected = int(std::floor(frames));
        EXPECT_EQ(cardNumber(preview, *player), expected) << "output " << output;
        EXPECT_EQ(cardNumber(movie.frame(output), *player), expected) << "output " << output << " in the export";
        ++compared;

        // The sound where it is steady (no burst begins or ends within 60 ms).
        const double here = previewLevel(*player, output, 0.04);
        const double before = previewLevel(*player, output - 0.06, 0.04);
        const double after = previewLevel(*player, output + 0.06, 0.04);
        if (std::abs(here - before) > 0.02 || std::abs(here - after) > 0.02)
            continue;
        EXPECT_NEAR(here, movie.level(output, 0.04), 0.04) << "sound at output " << output;
    }
    EXPECT_GT(compared, 0);

    // The voiceover is heard at its output place, over the kivo's silence.
    EXPECT_GT(previewLevel(*player, *timeline.output(4.4), 0.1), 0.1);
    EXPECT_LT(previewLevel(*player, *timeline.output(4.05), 0.1), 0.01);
}

TEST(KivoPlayer4, SeeksWhilePausedAndWhilePlaying)
{
    const Recording r = record("Seeks");
    KivoEdits edits;
    edits.look.cameraBubble = false;
    auto player = loaded(r, edits);

    // Paused: every seek shows exactly its frame, backwards and forwards, and NaN, -5 and
    // past the end are cleaned.
    for (double raw : { 3.51, 0.02, 6.2, 1.27, 1.25 }) {
        shownAt(*player, raw);
        EXPECT_EQ(player->rawTime(), raw);
        EXPECT_NEAR(player->player().shownTime(), std::floor(raw * kFps + 1e-6) / kFps, 1e-6);
    }
    for (const auto& [raw, cleaned] :
        std::vector<std::pair<double, double>> { { -5, 0 }, { r.duration + 10, r.duration }, { std::nan(""), 0 } }) {
        player->seek(raw);
        EXPECT_EQ(player->rawTime(), cleaned);
    }

    // Playing: the seek lands and playing goes on from there.
    player->seek(0.5);
    player->play();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return player->rawTime() > 0.7; }, kWaitMs));
    std::vector<double> shown;
    QObject::connect(
        &player->player(), &platform::player::MoviePlayer::frameShown, [&](double s) { shown.push_back(s); });
    player->seek(4.0);
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return player->rawTime() > 4.3; }, kWaitMs));
    ASSERT_FALSE(shown.empty());
    // Frames of before the seek may still be on their way; after the first frame from the
    // seek's time, everything shown is from there on.
    auto from = std::find_if(shown.begin(), shown.end(), [](double s) { return s >= 4.0 - 1e-6; });
    ASSERT_NE(from, shown.end());
    EXPECT_TRUE(std::all_of(from, shown.end(), [](double s) { return s >= 4.0 - 1e-6; }));
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    const double stopped = player->player().currentTime();
    EXPECT_NEAR(stopped, player->rawTime(), 1.0 / 600);
    EXPECT_TRUE(kivo::test::waitUntil(
        [&] { return std::abs(player->player().shownTime() - std::floor(stopped * kFps + 1e-6) / kFps) < 1e-6; },
        kWaitMs));
}

TEST(KivoPlayer4, PassesCutsAndPlaysSkipsAtTheirRate)
{
    const Recording r = record("Skips");
    for (double rate : { 2.0, 4.0, 8.0 }) {
        auto player = loaded(r, edit(r, rate));
        std::vector<std::pair<double, double>> ticks; // raw time, the picture's rate
        std::vector<double> shown;
        QObject::connect(player.get(), &KivoPlayer4::rawTimeChanged,
            [&] { ticks.emplace_back(player->rawTime(), player->player().rate()); });
        QObject::connect(
            &player->player(), &platform::player::MoviePlayer::frameShown, [&](double s) { shown.push_back(s); });
        const auto shownAfterTheCut = [&] {
            return std::any_of(shown.begin(), shown.end(), [](double s) { return s >= 4.0 - 1e-6; });
        };
        player->seek(1.8);
        player->play();
        // A busy machine drops frames it shows late: play on until one of the second clip
        // was shown (or the edit ends).
        ASSERT_TRUE(kivo::test::waitUntil(
            [&] { return (player->rawTime() > 4.6 && shownAfterTheCut()) || !player->isPlaying(); }, kWaitMs));
        player->pause();

        // The picture's clock holds at the skip's end until the rate after it is set, so the
        // tick of that hold carries the rate the skip ran at. At 8x the skip lasts 0.09 s:
        // a busy machine may deliver no other tick inside it.
        const std::vector<TimeRemap::Step>& steps = player->timeline().rates().steps();
        const auto skip = std::find_if(
            steps.begin(), steps.end(), [](const TimeRemap::Step& s) { return s.span.start <= 2.5 && 2.5 < s.span.end; });
        ASSERT_NE(skip, steps.end());
        const double skipEnd = skip->span.end;
        bool inSkip = false;
        for (const auto& [raw, pictureRate] : ticks) {
            if (raw > 2.25 && (raw < 2.85 || raw == skipEnd)) {
                inSkip = true;
                EXPECT_EQ(pictureRate, rate) << "at " << raw;
            }
            if ((raw > 1.85 && raw < 2.15) || (raw > 4.05 && raw < 4.5)) {
                EXPECT_EQ(pictureRate, 1) << "at " << raw << " with skips at " << rate;
            }
        }
        EXPECT_TRUE(inSkip) << rate;
        // Nothing of the cut between the clips is shown, and the second clip plays.
        EXPECT_TRUE(std::none_of(shown.begin(), shown.end(), [](double s) { return s > 3.0 && s < 4.0 - 1e-6; }))
            << rate;
        EXPECT_TRUE(shownAfterTheCut()) << rate;
        // The speech inside a sped-up stretch is silent, as the export makes it, and heard
        // again at normal speed after it.
        const ClipTimeline& timeline = player->timeline();
        EXPECT_LT(previewLevel(*player, *timeline.output(1.2), 0.02), 0.001) << rate;
        EXPECT_GT(previewLevel(*player, *timeline.output(1.8), 0.05), 0.1) << rate;
    }
}

TEST(KivoPlayer4, ReachingTheEndPausesAndParksThere)
{
    const Recording r = record("Ends");
    KivoEdits edits;
    edits.plan.clips = std::vector<KivoClip> { KivoClip { QUuid::createUuid(), 5.5, 6.0 } };
    auto player = loaded(r, edits);
    player->play();
    EXPECT_EQ(player->rawTime(), 5.5);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !player->isPlaying(); }, kWaitMs));
    EXPECT_NEAR(player->rawTime(), 6.0, 0.02);
    // Play again from the end starts over.
    player->play();
    EXPECT_EQ(player->rawTime(), 5.5);
    player->pause();
}

TEST(KivoPlayer4, KeepsTheCameraMovieAtItsOffset)
{
    const Recording r = record("Bubble");
    const Recording camera = record("Camera");
    ASSERT_TRUE(QFile::copy(camera.movie, platform::files::sidecarPath(r.movie, QStringLiteral("camera.mov"))));
    auto track = CursorTrack::read(r.movie);
    ASSERT_TRUE(track);
    track->cameraOffsetMS = 500;
    ASSERT_TRUE(QFile::remove(CursorTrack::fileBeside(r.movie)));
    ASSERT_TRUE(track->write(r.movie));

    auto player = loaded(r, KivoEdits {});
    ASSERT_NE(player->cameraPlayer(), nullptr);
    platform::player::FrameStream* bubble = player->cameraFrames();
    for (double raw : { 1.01, 4.25, 0.3 }) {
        player->seek(raw);
        const int expected = int(std::floor((raw + 0.5) * kFps + 1e-6));
        EXPECT_TRUE(
            kivo::test::waitUntil([&] { return FixtureKivo::frameNumber(bubble->latest()) == expected; }, kWaitMs))
            << raw << " shows " << FixtureKivo::frameNumber(bubble->latest());
    }
    // Playing and pausing: the camera stands at the picture's time plus the offset.
    player->seek(1.0);
    player->play();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return player->rawTime() > 2.0; }, kWaitMs));
    player->pause();
    EXPECT_NEAR(player->cameraPlayer()->currentTime(), player->rawTime() + 0.5, 1.0 / 600);
    const int expected = int(std::floor((player->player().currentTime() + 0.5) * kFps + 1e-6));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return FixtureKivo::frameNumber(bubble->latest()) == expected; }, kWaitMs));
}

TEST(KivoPlayer4, LowersTheRecordingToTheLowestLevelOfOverlappingVoices)
{
    const Recording r = record("Voices");
    KivoEdits edits;
    // Silent voices over the second burst of speech, so what is heard is the recording's
    // own level under them.
    edits.voiceovers = { voiceover(r, 5.1, 0.8, 0.5, 0), voiceover(r, 5.3, 1.0, 0.1, 0) };
    auto player = loaded(r, edits);
    const double speech = previewLevel(*player, 1.0, 0.05); // the first burst, under no voice
    ASSERT_GT(speech, 0.15);
    struct Case {
        double at;
        double level;
    };
    const Case cases[] = {
        { 5.15, 0.5 }, // under the first voice alone
        { 5.6, 0.1 }, // under both
        { 6.0, 0.1 }, // the first has ended; the second still holds the recording down
    };
    for (const Case& c : cases)
        EXPECT_NEAR(previewLevel(*player, c.at, 0.05), speech * c.level, 0.01) << c.at;
}

TEST(KivoPlayer4, ARebuildKeepsEveryReasonItWasAskedFor)
{
    const Recording r = record("Rebuilds");
    auto player = loaded(r, KivoEdits {});
    const quint64 before = player->rebuildGeneration();
    KivoEdits edits = player->edits();
    edits.voiceovers = { voiceover(r, 3.0, 1.0) };
    // A new voiceover, then at once a change that needs only a new drawing: the one
    // rebuild they make still brings the voiceover in.
    player->update(edits);
    player->setAiming(QUuid::createUuid());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return player->rebuildGeneration() > before; }, kWaitMs));
    EXPECT_EQ(player->rebuildGeneration(), before + 1);
    EXPECT_GT(previewLevel(*player, 3.4, 0.1), 0.1);
}

TEST(KivoPlayer4, DrawsTheStagedSizeAndKeepsThePreviewCanvas)
{
    const Recording r = record("Staged");
    auto player = loaded(r, KivoEdits {}, QSizeF(800, 450));
    EXPECT_EQ(player->canvas(), QSizeF(800, 450));
    struct Case {
        QSizeF pixels;
        std::optional<QSizeF> staged;
    };
    const Case cases[] = {
        { QSizeF(1, 500), std::nullopt }, // ignored
        { QSizeF(std::nan(""), 500), std::nullopt },
        { QSizeF(1001, 501), QSizeF(1002, 502) },
        { QSizeF(3840, 2160), QSizeF(2560, 1440) },
    };
    for (const Case& c : cases) {
        player->beginStaged(c.pixels);
        EXPECT_EQ(player->stagedCanvas(), c.staged) << c.pixels.width();
    }
    // The frames are drawn at the staged size; the preview canvas stays.
    EXPECT_TRUE(kivo::test::waitUntil([&] { return player->frames()->latest().size() == QSize(2560, 1440); }, kWaitMs));
    EXPECT_EQ(player->canvas(), QSizeF(800, 450));
    player->endStaged();
    EXPECT_FALSE(player->stagedCanvas());
    EXPECT_TRUE(kivo::test::waitUntil([&] { return player->frames()->latest().size() == QSize(800, 450); }, kWaitMs));
}

TEST(KivoPlayer4, RebuildsOnlyWhatAChangeNeeds)
{
    const Recording r = record("Changes");
    auto player = loaded(r, KivoEdits {});
    const auto sound = player->previewSound();
    quint64 generation = player->rebuildGeneration();
    const auto settled = [&] {
        EXPECT_TRUE(kivo::test::waitUntil([&] { return player->rebuildGeneration() > generation; }, kWaitMs));
        generation = player->rebuildGeneration();
    };

    // An equal value does nothing.
    player->update(player->edits());
    kivo::test::waitUntil([] { return false; }, 200); // time for a rebuild that should not come
    EXPECT_EQ(player->rebuildGeneration(), generation);

    // A look or plan change retimes and draws anew with the same preview movie.
    KivoEdits edits = player->edits();
    edits.plan.clips = std::vector<KivoClip> { KivoClip { QUuid::createUuid(), 1.0, 3.0 } };
    player->update(edits);
    EXPECT_NEAR(player->outputDuration(), 2.0, 1e-9);
    settled();
    EXPECT_EQ(player->previewSound(), sound);

    // A voiceover change builds a new one.
    edits.voiceovers = { voiceover(r, 1.5, 0.5) };
    player->update(edits);
    settled();
    EXPECT_NE(player->previewSound(), sound);

    // Aiming: kept while paused, refused while playing, dropped by play().
    const QUuid zoom = QUuid::createUuid();
    player->setAiming(zoom);
    EXPECT_EQ(player->aimingZoom(), zoom);
    player->play();
    EXPECT_FALSE(player->aimingZoom());
    player->setAiming(zoom);
    EXPECT_FALSE(player->aimingZoom());
    player->pause();
}

TEST(KivoPlayer4, SaysWhyThePreviewPlaysWithoutItsLook)
{
    const Recording r = record("Plain");
    ASSERT_TRUE(QFile::remove(CursorTrack::fileBeside(r.movie)));
    auto player = loaded(r, KivoEdits {});
    EXPECT_EQ(player->problemText(),
        "Kivo cannot find this kivo's pointer recording (Plain.cursor.json), so the preview plays the recording "
        "without its look. Edits still save; Share still works from the recording.");
    // The plain recording plays: its own frames, undressed.
    shownAt(*player, 2.51);
    EXPECT_EQ(FixtureKivo::frameNumber(player->frames()->latest()), 75);

    // A pointer recording that is there but does not read is not said to be missing:
    // the sentence names what is wrong with it.
    const Recording cut = record("Cut");
    const QByteArray track = kivo::test::contents(CursorTrack::fileBeside(cut.movie));
    kivo::test::put(CursorTrack::fileBeside(cut.movie), track.left(track.size() / 2));
    auto unread = loaded(cut, KivoEdits {});
    const QString said = unread->problemText();
    EXPECT_TRUE(said.startsWith("Kivo cannot read this kivo's pointer recording (Cut.cursor.json: ")) << said.toStdString();
    EXPECT_TRUE(said.endsWith("), so the preview plays the recording without its look. Edits still save; Share still "
                              "works from the recording."))
        << said.toStdString();
    EXPECT_FALSE(said.contains(cut.folder)) << "the file's name, not its path";

    const Recording broken = record("Broken");
    QFile::resize(broken.movie, 100);
    auto damaged = loaded(broken, KivoEdits {});
    EXPECT_EQ(damaged->problemText(),
        "Kivo could not read the size of this recording's picture, so the preview plays it without its look. Close "
        "the kivo and open it again; if this stays, the movie file is damaged.");
}

TEST(KivoPlayer4, PlaysWithoutAVoiceoverWhoseFileIsMissing)
{
    const Recording r = record("Missing");
    KivoEdits edits;
    Voiceover gone = voiceover(r, 3.0, 0.5);
    ASSERT_TRUE(QFile::remove(QDir(r.folder).filePath(gone.file)));
    edits.voiceovers = { gone, voiceover(r, 4.0, 0.5) };
    platform::log::Capture log;
    auto player = loaded(r, edits);
    EXPECT_TRUE(log.lines().contains(
        "Kivo: the voiceover file " + gone.file + " could not be read, so the preview plays without it."))
        << log.lines().join("\n").toStdString();
    EXPECT_LT(previewLevel(*player, 3.2, 0.1), 0.001);
    EXPECT_GT(previewLevel(*player, 4.2, 0.1), 0.1);
}

TEST(KivoPlayer4, ARebuildOvertakenByANewerOneIsDropped)
{
    const Recording r = record("Overtaken");
    auto player = loaded(r, KivoEdits {});
    // A slow rebuild (many voiceover files to open), then at once a quick one: the quick
    // one is the newer edit and stays, even though the slow one finishes after it.
    KivoEdits slow = player->edits();
    for (int i = 0; i < 160; ++i)
        slow.voiceovers.append(voiceover(r, 2.2 + 0.004 * i, 0.004));
    KivoEdits quick = player->edits();
    quick.voiceovers = { voiceover(r, 3.0, 1.0) };
    player->update(slow);
    kivo::test::waitUntil([] { return false; }, 60); // the slow rebuild is under way
    player->update(quick);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return previewLevel(*player, 3.4, 0.1) > 0.1; }, kWaitMs));
    kivo::test::waitUntil([] { return false; }, 3000); // time for the slow one to come back
    EXPECT_GT(previewLevel(*player, 3.4, 0.1), 0.1);
    EXPECT_LT(previewLevel(*player, 2.4, 0.1), 0.001);
}

// A preview still playing when the application's event loop ends, held by an owner that
// is dropped only after Qt is torn down (or never): its decoding, drawing and sound threads
// end with the loop, so none of them draws with Qt while Qt goes. Last in this program:
// the application quits once.
TEST(KivoPlayer4, EndsItsThreadsWhenTheApplicationQuitsWhilePlaying)
{
    const Recording r = record("Quits");
    auto player = loaded(r, KivoEdits {});
    ASSERT_TRUE(kivo::test::waitUntil([&] { return player->sound().latencySeconds() > 0; }, kWaitMs));
    player->seek(0.6);
    player->play();
    ASSERT_TRUE(player->isPlaying());
    ASSERT_TRUE(player->sound().isRunning());
    ASSERT_TRUE(player->player().hasMovie());
    const quint64 before = player->frames()->serial();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return player->frames()->serial() != before; }, kWaitMs));

    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    EXPECT_FALSE(player->sound().isRunning());
    EXPECT_FALSE(player->player().hasMovie()) << "the picture's threads are joined";
    EXPECT_FALSE(player->isPlaying());
}
