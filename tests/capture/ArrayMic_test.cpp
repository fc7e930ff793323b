#include "capture/ArrayMic.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// `frames` frames of `channels` channels, every sample `value`, at 48 kHz.
AudioSampleBuffer filled(int channels, float value, int frames = 480)
{
    return { std::vector<float>(size_t(frames) * size_t(channels), value), channels, 48000,
        platform::media::MediaTime(7, 1) };
}

} // namespace

TEST(ArrayMic, FoldsManyChannelsAndRaisesTheirLevel)
{
    struct Case {
        float level; // every capsule carries this
        float expected; // the mono sample recorded
    };
    const Case cases[] = {
        { 0.01f, 0.5f }, // gain 50
        { 0.001f, 0.126f }, // gain capped at 126
        { 0.8f, 0.8f }, // a gain of 0.625 is never applied
        { 0.0f, 0.0f }, // silence: no gain
        { -0.01f, -0.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ArrayMic::Treatment treatment;
        const AudioSampleBuffer out = treatment.treated(filled(4, c.level));
        EXPECT_EQ(out.channels, 1);
        EXPECT_EQ(out.frameCount(), 480);
        EXPECT_EQ(out.sampleRate, 48000);
        EXPECT_EQ(out.presentationTime, platform::media::MediaTime(7, 1));
        EXPECT_NEAR(out.samples.front(), c.expected, 1e-5);
        EXPECT_NEAR(out.samples.back(), c.expected, 1e-5);
        EXPECT_DOUBLE_EQ(treatment.clock, 0.01);
        ASSERT_EQ(treatment.window.size(), 1u);
        EXPECT_NEAR(treatment.window[0].peak, std::fabs(c.level), 1e-7);
    }
}

TEST(ArrayMic, MonoAndStereoPassUntouched)
{
    for (int channels : { 1, 2 }) {
        ArrayMic::Treatment treatment;
        AudioSampleBuffer in = filled(channels, 0.01f);
        in.samples[1] = 0.02f;
        const AudioSampleBuffer out = treatment.treated(in);
        EXPECT_EQ(out.samples, in.samples);
        EXPECT_EQ(out.channels, channels);
        EXPECT_EQ(treatment.clock, 0);
        EXPECT_TRUE(treatment.window.empty());
    }
}

TEST(ArrayMic, TheGainFollowsTheLoudestMomentOfTheLastTenSeconds)
{
    ArrayMic::Treatment treatment;
    // One second loud, then quiet seconds: the loud peak keeps the gain at 1 until it
    // is more than ten seconds of audio old.
    treatment.treated(filled(4, 0.5f, 48000));
    std::vector<float> recorded;
    for (int second = 1; second <= 12; ++second)
        recorded.push_back(treatment.treated(filled(4, 0.01f, 48000)).samples.front());
    // Entries ending at 1 s stay while the clock is at most 11 s (exactly ten seconds old).
    for (int second = 1; second <= 10; ++second)
        EXPECT_NEAR(recorded[size_t(second - 1)], 0.01f, 1e-6) << second;
    EXPECT_NEAR(recorded[10], 0.5f, 1e-5);
    EXPECT_NEAR(recorded[11], 0.5f, 1e-5);
    EXPECT_EQ(treatment.window.size(), 11u);
    EXPECT_DOUBLE_EQ(treatment.clock, 13);
}

TEST(ArrayMic, HelpersFoldMeasureAndClamp)
{
    AudioSampleBuffer mixed { { 0.1f, 0.3f, -0.2f, 0.6f, 1.0f, -1.0f, 0.5f, 0.5f }, 4, 48000, {} };
    const auto mono = ArrayMic::downmixedToMono(mixed);
    ASSERT_TRUE(mono.has_value());
    ASSERT_EQ(mono->samples.size(), 2u);
    EXPECT_NEAR(mono->samples[0], 0.2f, 1e-6);
    EXPECT_NEAR(mono->samples[1], 0.25f, 1e-6);
    EXPECT_FALSE(ArrayMic::downmixedToMono(filled(2, 0.1f)));

    EXPECT_FLOAT_EQ(ArrayMic::peak(mixed), 1.0f);
    EXPECT_FLOAT_EQ(ArrayMic::peak(AudioSampleBuffer { {}, 4, 48000, {} }), 0.0f);

    ArrayMic::applyGain(3, mixed);
    const std::vector<float> expected { 0.3f, 0.9f, -0.6f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f };
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(mixed.samples[i], expected[i], 1e-6) << i;
}
