#include "capture/KivoFailure.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
} // namespace

TEST(KivoFailureText, EveryCaseHasItsHeadlineAndBody)
{
    const struct {
        KivoFailure failure;
        const char* headline;
        const char* body;
    } cases[] = {
        { KivoFailure::screenPermissionRevoked(75.4), "Screen Recording was switched off at 01:15.",
            "Your kivo up to that second was finalized and saved to the library. Nothing was lost. To record again, "
            "give Kivo the X display back with its MIT-SHM and Composite extensions." },
        { KivoFailure::diskFull(3600), "The disk filled while rolling at 60:00.",
            "The writer stopped and closed the file cleanly; the partial kivo is in your library. Free at least 2 GB "
            "and "
            "roll again." },
        { KivoFailure::captureStopped("The X server went away.", 9.5), "Recording ended early at 00:10.",
            "Your kivo up to that second was finalized and saved to the library. Nothing was lost. (The X server went "
            "away.)" },
        { KivoFailure::captureStopped("", kNaN), "Recording ended early at --:--.",
            "Your kivo up to that second was finalized and saved to the library. Nothing was lost. ()" },
        { KivoFailure::captureStopped("  odd reason ", 0), "Recording ended early at 00:00.",
            "Your kivo up to that second was finalized and saved to the library. Nothing was lost. (  odd reason )" },
        { KivoFailure::writerFailed("No space left on device"), "The kivo file could not be written.",
            "Recording could not start, so nothing was captured and nothing was lost. No space left on device" },
        { KivoFailure::stagingFailed("The encoder refused the frame."), "Staging did not finish.",
            "Your raw kivo is safe in the library, untouched. The encoder refused the frame." },
        { KivoFailure::trackUnwritten("Could not write a: Permission denied. Kivo keeps it."),
            "The pointer recording is not saved yet.",
            "Your kivo's movie is safe in the library. Could not write a: Permission denied. Kivo keeps it." },
        // A note about the same kivo follows the body, and another after it.
        { KivoFailure::stagingFailed("The encoder refused the frame.").noting("One.").noting("Two."),
            "Staging did not finish.",
            "Your raw kivo is safe in the library, untouched. The encoder refused the frame. One. Two." },
        { KivoFailure::deviceSentNoPicture("USB Capture HDMI"), "USB Capture HDMI sent no picture.",
            "The kivo opened, but the device never delivered a frame over the cable. That usually means it has no "
            "signal, or its source is asleep. Nothing was captured and nothing was lost. Wake the source and check "
            "that the device shows its picture, then record again." },
        { KivoFailure::deviceSentNoPicture(""), " sent no picture.",
            "The kivo opened, but the device never delivered a frame over the cable. That usually means it has no "
            "signal, or its source is asleep. Nothing was captured and nothing was lost. Wake the source and check "
            "that the device shows its picture, then record again." },
        { KivoFailure::screenPermissionMissing(), "Kivo can’t see your screen yet.",
            "Kivo captures nothing from this computer's screen until the X server offers it the MIT-SHM and "
            "Composite extensions. If one is off, turn it on in the X server's configuration; it applies when the "
            "desktop session restarts." },
        { KivoFailure::subjectGone(), "That window is gone.",
            "It closed since you picked it. Nothing was captured and nothing was lost. Open New kivo and pick a "
            "subject "
            "again." },
        { KivoFailure::cameraPermissionMissing(), "Kivo can’t read the capture device.",
            "This account may not read the capture device's node under /dev, so nothing was captured and nothing was "
            "lost. Add this account to the group that owns it (usually video), log out and in again, then record "
            "again." },
        { KivoFailure::deviceGone(), "That device is gone.",
            "It was unplugged or stopped answering since you picked it. Nothing was captured and nothing was lost. "
            "Reconnect the cable, wait until the device shows in the record panel, and record again." },
        { KivoFailure::diskFullBeforeFirstFragment(), "The disk was full before anything was kept.",
            "The recording started, but the disk was full before its first seconds could be written, so none of it "
            "was kept and nothing was added to your library. Free at least 2 GB and roll again." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headline);
        EXPECT_EQ(c.failure.headline(), QString::fromUtf8(c.headline));
        EXPECT_EQ(c.failure.body(), QString::fromUtf8(c.body));
    }
}

TEST(KivoFailureText, OnlyRollingFailuresCarryAnElapsedTime)
{
    EXPECT_TRUE(KivoFailure::screenPermissionRevoked(1).carriesElapsed());
    EXPECT_TRUE(KivoFailure::diskFull(1).carriesElapsed());
    EXPECT_TRUE(KivoFailure::captureStopped("r", 1).carriesElapsed());
    EXPECT_FALSE(KivoFailure::writerFailed("r").carriesElapsed());
    EXPECT_FALSE(KivoFailure::deviceGone().carriesElapsed());
    EXPECT_EQ(KivoFailure::captureStopped("why", 2).reason(), "why");
    EXPECT_EQ(KivoFailure::deviceSentNoPicture("Cam").name(), "Cam");
    EXPECT_EQ(KivoFailure::deviceSentNoPicture("Cam").reason(), "");
}

TEST(KivoFailureEquality, SameCaseAndPayloads)
{
    EXPECT_EQ(KivoFailure::diskFull(12.5), KivoFailure::diskFull(12.5));
    EXPECT_NE(KivoFailure::diskFull(12.5), KivoFailure::diskFull(12.6));
    EXPECT_NE(KivoFailure::diskFull(12.5), KivoFailure::screenPermissionRevoked(12.5));
    EXPECT_NE(KivoFailure::diskFull(kNaN), KivoFailure::diskFull(kNaN));
    EXPECT_EQ(KivoFailure::captureStopped("a", 1), KivoFailure::captureStopped("a", 1));
    EXPECT_NE(KivoFailure::captureStopped("a", 1), KivoFailure::captureStopped("b", 1));
    EXPECT_NE(KivoFailure::writerFailed("a"), KivoFailure::stagingFailed("a"));
    EXPECT_EQ(KivoFailure::subjectGone(), KivoFailure::subjectGone());
    EXPECT_NE(KivoFailure::subjectGone(), KivoFailure::deviceGone());
}

TEST(KivoFailureFormat, Clock)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        { 0, "00:00" },
        { -0.0, "00:00" },
        { 0.49, "00:00" },
        { 0.5, "00:01" },
        { 59.4, "00:59" },
        { 59.5, "01:00" },
        { 3599.6, "60:00" },
        { 6000, "100:00" },
        { 31535999, "525599:59" },
        { 31535999.4, "525599:59" },
        { -1, "--:--" },
        { -0.1, "--:--" },
        { kNaN, "--:--" },
        { kInfinity, "--:--" },
        { -kInfinity, "--:--" },
        { 31536000, "--:--" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds);
        EXPECT_EQ(KivoFailure::clock(c.seconds), c.text);
    }
}

TEST(KivoFailureFormat, Spoken)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        { 1, "1 second" },
        { 0.96, "1 second" },
        { 1.04, "1 second" },
        { 2.5, "2.5 seconds" },
        { 0, "0 seconds" },
        { -0.0, "0 seconds" },
        { 0.04, "0 seconds" },
        { 9.96, "10 seconds" },
        { 9.94, "9.9 seconds" },
        { 10, "10 seconds" },
        { 12.4, "12 seconds" },
        { 100, "100 seconds" }, // trailing zeros of a whole number stay
        { 3600.7, "3601 seconds" },
        { -0.5, "an unknown length" },
        { kInfinity, "an unknown length" },
        { kNaN, "an unknown length" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seconds);
        EXPECT_EQ(KivoFailure::spoken(c.seconds), c.text);
    }
}
