#include "voiceover/VoiceoverFailure.h"
#include "voiceover/VoiceoverOutcome.h"

#include <gtest/gtest.h>

namespace
{

struct Case {
    VoiceoverFailure failure;
    const char* headline;
    const char* body;
};

} // namespace

// Every failure's two texts, whole, so a changed word shows up here.
TEST(VoiceoverFailure, EveryCaseHasItsHeadlineAndBody)
{
    const std::vector<Case> cases = {
        { VoiceoverFailure::inputRefused(" Device busy.\n"), "The microphone would not start.",
            "The permission is fine and the hardware refused anyway (Device busy). Nothing was recorded and "
            "nothing was lost. Another app may be holding the input: quit it, or pick a different input in "
            "the desktop's Sound settings, then record the voiceover again." },
        { VoiceoverFailure::folderUnwritable("~/Videos/Kivo Projects/Voiceovers", "Read-only file system."),
            "The voiceover had nowhere to be saved.",
            "Kivo keeps voiceovers in ~/Videos/Kivo Projects/Voiceovers and this computer would not let it write "
            "there (Read-only file system). Nothing was recorded and nothing was lost. Check who can write to "
            "that folder in a file manager, under Properties, Permissions, then record the voiceover again." },
        { VoiceoverFailure::nothingArrived(2.0), "Nothing arrived from the microphone.",
            "The input opened and Kivo waited 2 seconds without a single sample coming back, which is what a "
            "muted input or one another app has taken over looks like. Nothing was recorded and nothing was "
            "lost. Check the input and its level in the desktop's Sound settings, then record the voiceover again." },
        { VoiceoverFailure::nothingWritten(2.0), "Nothing the microphone sent could be written.",
            "The input kept sending for 2 seconds and not one frame of it survived being turned into the sound "
            "a project is mixed in, so the file stayed empty and the counter never moved. Nothing was recorded "
            "and nothing was lost. That is what an input in a format Kivo cannot really convert looks like: set "
            "the input to 48 kHz in the sound server's settings, or pick a different one in the desktop's Sound "
            "settings, then record the voiceover again." },
        { VoiceoverFailure::inputSilent(3.5), "The microphone sent nothing but silence.",
            "Kivo recorded 3.5 seconds and every single sample of it was an exact zero. A working microphone in "
            "a silent room still sends the sound of the room, so this is not a quiet recording, it is no "
            "recording at all, and it is what a dead input or one you are not talking into looks like. The "
            "empty file was removed and nothing was placed, so nothing was lost. Open the desktop's Sound "
            "settings, pick the input you are talking into and watch its level move while you speak, then record "
            "the voiceover again." },
        { VoiceoverFailure::diskFilled(65.4), "The disk filled 01:05 into the voiceover.",
            "Everything you said up to 01:05 was written to disk and kept, and the clip is placed where you "
            "started talking. Free at least 500 MB, play from where it stopped, and record the rest." },
        { VoiceoverFailure::writeFailed("Input/output error", 12), "Writing the voiceover stopped at 00:12.",
            "Input/output error. Everything you said up to 00:12 was written to disk and kept, and the clip is "
            "placed where you started talking. Play from where it stopped and record the rest, and if it fails "
            "in the same place the folder is the thing to look at." },
        { VoiceoverFailure::inputStopped("The microphone stopped sending sound", 5.5),
            "The microphone stopped at 00:06.",
            "The microphone stopped sending sound. Everything you said up to 00:06 was written to disk and kept, "
            "and the clip is placed where you started talking. Reconnect the input, or pick another one in "
            "the desktop's Sound settings, then record the rest." },
        { VoiceoverFailure::machineSlept(61), "This computer went to sleep 01:01 into the voiceover.",
            "Recording ended there rather than carrying on across the gap, because narration recorded after a "
            "sleep no longer lines up with the picture. Everything you said up to 01:01 was written to disk and "
            "kept, and the clip is placed where you started talking. Play from where it stopped and record the "
            "rest." },
        { VoiceoverFailure::tooShort(0.19), "That voiceover was too short to keep.",
            "It lasted 0.2 seconds and a clip has to be at least 0.2 seconds to be visible on the timeline and "
            "possible to select, so nothing was placed and the file was removed. Let the picture run while you "
            "talk, then stop." },
        { VoiceoverFailure::microphoneBlocked(), "The system is blocking the microphone.",
            "Kivo cannot hear anything at all, so nothing was recorded and nothing was lost. The sound server "
            "offers no input. Pick one in the desktop's Sound settings, then record the voiceover again." },
        { VoiceoverFailure::noInputDevice(), "There is no microphone to record from.",
            "This computer has no input available right now, so nothing was recorded and nothing was lost. Plug "
            "in a microphone or your headphones, or pick an input in the desktop's Sound settings, then record the "
            "voiceover again." },
        { VoiceoverFailure::alreadyRecording(), "A voiceover is already recording.",
            "Kivo records one voiceover at a time, so two of them cannot claim the same stretch of timeline. The "
            "one that is rolling was not touched and is still recording. Stop it, and its clip lands before the "
            "next one starts." },
        { VoiceoverFailure::stillFinishing(), "The last voiceover is still being saved.",
            "Closing the file takes a moment, and starting another one now would leave the first half written. "
            "Nothing was lost. Try again in a moment." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headline);
        EXPECT_EQ(c.failure.headline().toStdString(), c.headline);
        EXPECT_EQ(c.failure.body().toStdString(), c.body);
        EXPECT_EQ(c.failure.sentence(), c.failure.headline() + " " + c.failure.body());
    }
}

TEST(VoiceoverFailure, TidyAndFinishedShapeSystemReasons)
{
    const std::vector<std::pair<QString, QString>> tidy = {
        { " \n..No space left on device.\t", "No space left on device" },
        { "Disk at 9.5 GB. Full.", "Disk at 9.5 GB. Full" },
        { " . . ", "no reason given" },
        { "", "no reason given" },
    };
    for (const auto& [in, out] : tidy)
        EXPECT_EQ(VoiceoverFailure::tidy(in), out) << in.toStdString();

    const std::vector<std::pair<QString, QString>> finished = {
        { "The input went away", "The input went away." },
        { "  It stopped.  ", "It stopped." },
        { " \n ", "No reason was given." },
    };
    for (const auto& [in, out] : finished)
        EXPECT_EQ(VoiceoverFailure::finished(in), out) << in.toStdString();
}

TEST(VoiceoverFailure, EqualOnlyWithTheSameCaseAndPayloads)
{
    EXPECT_EQ(VoiceoverFailure::diskFilled(3), VoiceoverFailure::diskFilled(3));
    EXPECT_NE(VoiceoverFailure::diskFilled(3), VoiceoverFailure::machineSlept(3));
    EXPECT_NE(VoiceoverFailure::writeFailed("a", 3), VoiceoverFailure::writeFailed("b", 3));
    EXPECT_NE(VoiceoverFailure::writeFailed("a", 3), VoiceoverFailure::writeFailed("a", 4));
    EXPECT_NE(VoiceoverFailure::folderUnwritable("~/a", "x"), VoiceoverFailure::folderUnwritable("~/b", "x"));

    VoiceoverKivo kivo { "/v/a.caf", 1, 2, 48000, 1, 0.1, std::nullopt, "a" };
    VoiceoverKivo early = kivo;
    early.endedEarly = VoiceoverFailure::machineSlept(2);
    EXPECT_EQ(VoiceoverOutcome::kept(kivo), VoiceoverOutcome::kept(kivo));
    EXPECT_NE(VoiceoverOutcome::kept(kivo), VoiceoverOutcome::kept(early));
    EXPECT_NE(VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(0)),
        VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(0.1)));
}
