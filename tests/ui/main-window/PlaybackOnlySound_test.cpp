// kivo-test-needs: pulse
// A kivo played as it was sounds as it plays: its movie's sound is heard through the
// session's sound server with its picture, and stops with it.

#include "platform/player/SoundOut.h"
#include "support/FixtureKivo.h"
#include "support/SoundMonitor.h"
#include "support/TestSupport.h"
#include "ui/main-window/PlaybackOnlyModel.h"

#include <gtest/gtest.h>

using Surfaces::PlaybackOnlyModel;

TEST(PlaybackOnlyModel, PlaysTheMoviesSoundWithItsPicture)
{
    // The fixture speaks (a tone) from 0.5 s to 2.0 s and from 5.0 s to 6.5 s.
    const auto made = kivo::test::FixtureKivo {}.make(kivo::test::freshFolder(QStringLiteral("as-it-was")));
    ASSERT_TRUE(made.has_value());
    PlaybackOnlyModel model(QStringLiteral("Fixture"), {}, made->movieURL);
    kivo::test::SoundMonitor monitor;
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] { return model.hasSound() && model.sound().latencySeconds() > 0 && monitor.listening(); }, 60000));

    model.toggle();
    ASSERT_TRUE(model.isPlaying());
    EXPECT_TRUE(
        kivo::test::waitUntil([&] { return monitor.level() > 0.1 || model.player().currentTime() > 1.9; }, 60000));
    EXPECT_GT(monitor.level(), 0.1) << "at " << model.player().currentTime();
    // The pause in the speech is silent.
    ASSERT_TRUE(kivo::test::waitUntil([&] { return model.player().currentTime() > 3.2; }, 60000));
    EXPECT_LT(monitor.level(), 0.02) << "at " << model.player().currentTime();

    // Paused in the second burst: nothing more is heard.
    ASSERT_TRUE(kivo::test::waitUntil([&] { return model.player().currentTime() > 5.4; }, 60000));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return monitor.level() > 0.1; }, 60000));
    model.toggle();
    EXPECT_FALSE(model.isPlaying());
    EXPECT_TRUE(kivo::test::waitUntil([&] { return monitor.level() < 0.01; }, 60000));
    EXPECT_FALSE(model.sound().isRunning());

    // Played to its end it pauses; played again it starts over, sounding from the start.
    model.toggle();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !model.isPlaying(); }, 60000)) << "the end pauses";
    EXPECT_FALSE(model.sound().isRunning());
    model.toggle();
    EXPECT_TRUE(model.isPlaying());
    EXPECT_LT(model.player().currentTime(), 0.5);
    EXPECT_TRUE(
        kivo::test::waitUntil([&] { return monitor.level() > 0.1 || model.player().currentTime() > 1.9; }, 60000));
    EXPECT_GT(monitor.level(), 0.1) << "at " << model.player().currentTime();
    model.pause();
}
