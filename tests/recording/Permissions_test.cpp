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

TEST(ScreenGrant, LaunchVerdictsAndTheResetOffer)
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
        { false, true, std::nullopt, ScreenGrantMemory::Launch::askedAwaitingLaunch, ScreenGrant::Stale::offerReset },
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
        ScreenGrant grant(c.granted, defaults, [](const QString&) { return std::nullopt; });
        grant.start();
        EXPECT_EQ(grant.stale(), c.stale);
        if (c.granted) {
            EXPECT_FALSE(defaults.boolValue(ScreenGrantMemory::kAskedAwaitingLaunch).has_value());
            EXPECT_FALSE(defaults.boolValue(ScreenGrantMemory::kResetTried).has_value());
        }
    }
}

TEST(ScreenGrant, AResetRunsOncePerOffer)
{
    auto& defaults = platform::Defaults::standard();
    for (const bool works : { true, false }) {
        defaults.set(ScreenGrantMemory::kAskedAwaitingLaunch, true);
        defaults.remove(ScreenGrantMemory::kResetTried);
        int runs = 0, requests = 0;
        ScreenGrant grant(
            false, defaults,
            [&](const QString&) -> std::optional<QString> {
                ++runs;
                return works ? std::nullopt : std::optional<QString>(QStringLiteral("exit 1"));
            },
            [&] { ++requests; });
        grant.start();
        ASSERT_EQ(grant.stale(), ScreenGrant::Stale::offerReset);
        grant.resetForThisApp();
        grant.resetForThisApp();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(grant.stale(), works ? ScreenGrant::Stale::resetDone : ScreenGrant::Stale::manualSteps);
        EXPECT_EQ(requests, works ? 1 : 0);
        EXPECT_EQ(defaults.boolValue(ScreenGrantMemory::kResetTried), works ? std::optional(true) : std::nullopt);
    }
    // There is no tccutil here: the default runner says so, and the manual steps follow.
    const auto text = ScreenGrant::runTCCReset(QStringLiteral("com.norrix.kivo"));
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->startsWith(QStringLiteral("could not run tccutil: ")));
}

TEST(FailureAdvice, FixesAndBodies)
{
    const struct {
        KivoFailure failure;
        bool granted;
        std::optional<QString> title;
    } cases[] = {
        { KivoFailure::screenPermissionRevoked(75), true, QStringLiteral("Relaunch Kivo") },
        { KivoFailure::screenPermissionRevoked(75), false, QStringLiteral("Open Screen Recording settings") },
        { KivoFailure::screenPermissionMissing(), true, QStringLiteral("Relaunch Kivo") },
        { KivoFailure::screenPermissionMissing(), false, QStringLiteral("Open Screen Recording settings") },
        { KivoFailure::cameraPermissionMissing(), true, QStringLiteral("Open Camera settings") },
        { KivoFailure::deviceGone(), true, std::nullopt },
        { KivoFailure::subjectGone(), false, std::nullopt },
        { KivoFailure::diskFull(3), true, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureAdvice::advice(c.failure, c.granted).fix.title(), c.title) << int(c.failure.kind());
    const auto revoked = FailureAdvice::advice(KivoFailure::screenPermissionRevoked(75), true);
    EXPECT_TRUE(revoked.body.startsWith(QStringLiteral("Your kivo up to 01:15 was finalized")));
    EXPECT_EQ(revoked.headline, KivoFailure::screenPermissionRevoked(75).headline());
    const auto missing = FailureAdvice::advice(KivoFailure::screenPermissionMissing(), true);
    EXPECT_EQ(missing.headline, QStringLiteral("Kivo has to relaunch to use Screen Recording."));
    EXPECT_FALSE(FailureAdvice::Fix::openSettings(InputService::sound).title().has_value());
}
