// kivo-test-needs: display
//
// The preflight before a recording, the screen grant across launches, and the advice
// that goes with a failure.

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/permissions/Permissions.h"
#include "recording/FailureAdvice.h"
#include "recording/RecordPreflight.h"
#include "recording/ScreenGrant.h"

#include "support/TestSupport.h"

#include <QProcess>

using RecordPreflight::Conditions;
using Cause = InputTrouble::Cause;

namespace
{

Conditions base()
{
    Conditions c;
    c.screenGranted = true;
    c.screenUsable = true;
    c.micStatus = 3;
    c.cameraStatus = 3;
    return c;
}

} // namespace

TEST(RecordPreflight, WhatToAskAndWhatToTell)
{
    struct Case {
        const char* name;
        Conditions c;
        std::vector<InputService> request;
        std::vector<InputTrouble> lines;
    };
    std::vector<Case> cases;
    {
        Conditions c = base();
        c.screenUsable = false;
        c.micWanted = true;
        c.micStatus = 0;
        cases.push_back({ "screen granted but not usable: nothing", c, {}, {} });
    }
    {
        Conditions c = base();
        c.subjectIsDevice = true;
        c.cameraStatus = 0;
        c.screenGranted = false;
        cases.push_back({ "device with the camera never asked", c, { InputService::camera }, {} });
    }
    {
        Conditions c = base();
        c.keycapsWanted = true;
        c.keycapsAccess = 2;
        cases.push_back({ "keycaps denied", c, {}, { { InputService::keycaps, Cause::blocked } } });
        c.keycapsAccess = 1;
        cases.push_back({ "keycaps unknown", c, {}, { { InputService::keycaps, Cause::notAsked } } });
    }
    {
        Conditions c = base();
        c.micWanted = true;
        c.micStatus = 1;
        c.cameraWanted = true;
        c.cameraStatus = 0;
        c.keycapsWanted = true;
        c.keycapsAccess = 2;
        cases.push_back({ "microphone restricted, camera unasked, keycaps denied", c, { InputService::camera },
            { { InputService::mic, Cause::blocked }, { InputService::camera, Cause::notAsked },
                { InputService::keycaps, Cause::blocked } } });
    }
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(RecordPreflight::inputsToRequest(k.c), k.request);
        EXPECT_EQ(RecordPreflight::blockedLines(k.c), k.lines);
    }
}

TEST(RecordPreflight, TheDisplayIsRecordableAndHasRawInput)
{
    KIVO_REQUIRE_DISPLAY();
    EXPECT_EQ(platform::permissions::screenRecording(), platform::permissions::Status::granted);
    EXPECT_EQ(platform::permissions::inputMonitoring(), platform::permissions::Status::granted);
    const Conditions now = Conditions::current(false, true);
    EXPECT_TRUE(now.screenGranted);
    EXPECT_EQ(now.keycapsAccess, 0);
}

TEST(ScreenGrant, LaunchVerdictsAndNoResetForARefusedDisplay)
{
    auto& defaults = platform::Defaults::standard();
    const struct {
        bool granted;
        std::optional<bool> asked, resetTried;
        ScreenGrantMemory::Launch launch;
        std::optional<ScreenGrant::Stale> stale;
    } cases[] = {
        { true, true, true, ScreenGrantMemory::Launch::granted, std::nullopt },
        { false, std::nullopt, true, ScreenGrantMemory::Launch::neverAsked, std::nullopt },
        { false, true, std::nullopt, ScreenGrantMemory::Launch::askedAwaitingLaunch, ScreenGrant::Stale::manualSteps },
        { false, true, true, ScreenGrantMemory::Launch::askedAfterReset, ScreenGrant::Stale::manualSteps },
    };
    for (const auto& c : cases) {
        defaults.remove(ScreenGrantMemory::kAskedAwaitingLaunch);
        defaults.remove(ScreenGrantMemory::kResetTried);
        if (c.asked)
            defaults.set(ScreenGrantMemory::kAskedAwaitingLaunch, *c.asked);
        if (c.resetTried)
            defaults.set(ScreenGrantMemory::kResetTried, *c.resetTried);
        EXPECT_EQ(ScreenGrantMemory { &defaults }.launch(c.granted), c.launch);
        if (c.asked)
            defaults.set(ScreenGrantMemory::kAskedAwaitingLaunch, *c.asked);
        if (c.resetTried)
            defaults.set(ScreenGrantMemory::kResetTried, *c.resetTried);
        ScreenGrant grant(c.granted, defaults);
        grant.start();
        EXPECT_EQ(grant.stale(), c.stale);
        // A display still refused keeps what was asked: the next launch reads it again.
        if (!c.granted && c.asked)
            EXPECT_EQ(defaults.boolValue(ScreenGrantMemory::kAskedAwaitingLaunch), std::optional(true));
        if (c.granted) {
            EXPECT_FALSE(defaults.boolValue(ScreenGrantMemory::kAskedAwaitingLaunch).has_value());
            EXPECT_FALSE(defaults.boolValue(ScreenGrantMemory::kResetTried).has_value());
        }
    }
}

TEST(FailureAdvice, FixesAndBodies)
{
    const struct {
        KivoFailure failure;
        bool granted;
        std::optional<QString> title;
    } cases[] = {
        { KivoFailure::screenPermissionRevoked(75), true, QStringLiteral("Relaunch Kivo") },
        { KivoFailure::screenPermissionRevoked(75), false, std::nullopt },
        { KivoFailure::screenPermissionMissing(), true, QStringLiteral("Relaunch Kivo") },
        { KivoFailure::screenPermissionMissing(), false, std::nullopt },
        { KivoFailure::cameraPermissionMissing(), true, std::nullopt },
        { KivoFailure::deviceGone(), true, std::nullopt },
        { KivoFailure::subjectGone(), false, std::nullopt },
        { KivoFailure::diskFull(3), true, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureAdvice::advice(c.failure, c.granted).fix.title(), c.title) << int(c.failure.kind());
    const auto revoked = FailureAdvice::advice(KivoFailure::screenPermissionRevoked(75), true);
    EXPECT_EQ(revoked.body,
        QStringLiteral("Your kivo up to 01:15 was finalized and saved to the library. Nothing was lost. Kivo can see "
                       "your screen again, but it checks the screen as it starts, so only a fresh start uses it: "
                       "relaunch Kivo to record again."));
    EXPECT_EQ(revoked.headline, KivoFailure::screenPermissionRevoked(75).headline());
    const auto missing = FailureAdvice::advice(KivoFailure::screenPermissionMissing(), true);
    EXPECT_EQ(missing.headline, QStringLiteral("Kivo has to relaunch to record your screen."));
    EXPECT_EQ(missing.body,
        QStringLiteral("Kivo can see your screen now, but it checks the screen as it starts, so this copy still "
                       "cannot capture. Nothing was captured and nothing was lost: relaunch, and the next kivo "
                       "rolls."));
    EXPECT_FALSE(FailureAdvice::Fix::openSettings(InputService::sound).title().has_value());
    // A button names a pane only where pressing it opens something.
    for (InputService service :
        { InputService::camera, InputService::screen, InputService::keycaps, InputService::speech })
        EXPECT_FALSE(FailureAdvice::Fix::openSettings(service).title().has_value()) << int(service);
}

TEST(FailureAdvice, ARefusedScreenOrCameraSaysTheCauseAndItsFix)
{
    using platform::permissions::CameraRefusal;
    using platform::permissions::ScreenRefusal;
    const struct {
        const char* what;
        KivoFailure failure;
        FailureAdvice::Refusals why;
        QString body;
    } cases[] = {
        { "an extension missing", KivoFailure::screenPermissionMissing(),
            { ScreenRefusal { ":1", false, { "Composite" } }, std::nullopt },
            "The X server of display :1 does not offer the Composite extension, so Kivo captures nothing from this "
            "computer's screen. Nothing was captured and nothing was lost. Turn on Composite in the X server's "
            "configuration and restart the desktop session, then record again." },
        { "both missing", KivoFailure::screenPermissionMissing(),
            { ScreenRefusal { ":0", false, { "MIT-SHM", "Composite" } }, std::nullopt },
            "The X server of display :0 does not offer the MIT-SHM and Composite extensions, so Kivo captures "
            "nothing from this computer's screen. Nothing was captured and nothing was lost. Turn on MIT-SHM and "
            "Composite in the X server's configuration and restart the desktop session, then record again." },
        { "no display", KivoFailure::screenPermissionMissing(), { ScreenRefusal { "", true, {} }, std::nullopt },
            "No X display is named (DISPLAY is not set), so Kivo captures nothing from this computer's screen. "
            "Nothing was captured and nothing was lost. Start Kivo inside an X11 desktop session, then record "
            "again." },
        { "a display that does not answer", KivoFailure::screenPermissionMissing(),
            { ScreenRefusal { ":7", true, {} }, std::nullopt },
            "The X display :7 cannot be reached, so Kivo captures nothing from this computer's screen. Nothing was "
            "captured and nothing was lost. Start Kivo inside an X11 desktop session, then record again." },
        { "lost while rolling", KivoFailure::screenPermissionRevoked(30),
            { ScreenRefusal { ":0", false, { "MIT-SHM" } }, std::nullopt },
            "Your kivo up to that second was finalized and saved to the library. Nothing was lost. The X server of "
            "display :0 does not offer the MIT-SHM extension. To record again, turn on MIT-SHM in the X server's "
            "configuration and restart the desktop session." },
        { "a node of the video group", KivoFailure::cameraPermissionMissing(),
            { std::nullopt, CameraRefusal { "/dev/video2", "video" } },
            "This account may not read /dev/video2, the capture device's node, so nothing was captured and nothing "
            "was lost. Add this account to the video group, log out and in again, then record again." },
        { "a node of root's", KivoFailure::cameraPermissionMissing(),
            { std::nullopt, CameraRefusal { "/dev/video0", "" } },
            "This account may not read /dev/video0, the capture device's node, so nothing was captured and nothing "
            "was lost. Give this account read access to /dev/video0, then record again." },
        { "the cause no longer shows", KivoFailure::cameraPermissionMissing(), {},
            KivoFailure::cameraPermissionMissing().body() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const FailureAdvice advice = FailureAdvice::advice(c.failure, false, c.why);
        EXPECT_EQ(advice.headline, c.failure.headline());
        EXPECT_EQ(advice.body, c.body);
        EXPECT_EQ(advice.fix, FailureAdvice::Fix::none());
        EXPECT_FALSE(advice.body.contains(QStringLiteral("Settings"))) << "no pane that is not there";
    }
}

TEST(FailureAdvice, AnXServerWithoutCompositeIsNamedInTheAlert)
{
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
        { "-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset", "-extension", "Composite" });
    ASSERT_TRUE(server.waitForStarted(kivo::test::kEventCeiling));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return server.canReadLine(); }, kivo::test::kEventCeiling));
    const QByteArray display = ":" + server.readLine().trimmed();
    const QByteArray before = qgetenv("DISPLAY");
    qputenv("DISPLAY", display);
    const auto refusal = platform::permissions::screenRefusal();
    const FailureAdvice advice = FailureAdvice::advice(KivoFailure::screenPermissionMissing(), false);
    qputenv("DISPLAY", before);
    server.terminate();
    server.waitForFinished();

    ASSERT_TRUE(refusal.has_value());
    EXPECT_FALSE(refusal->unreachable);
    EXPECT_EQ(refusal->missingExtensions, QStringList { QStringLiteral("Composite") });
    EXPECT_TRUE(advice.body.startsWith(QStringLiteral("The X server of display ") + QString::fromLatin1(display)
        + QStringLiteral(" does not offer the Composite extension")))
        << advice.body.toStdString();
    EXPECT_FALSE(advice.fix.title().has_value());
}
