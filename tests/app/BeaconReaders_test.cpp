// The recording's beacon reader and the suite bus's read every payload alike: one rule
// for every reader, whichever app wrote it.

#include "recording/RecBeacon.h"
#include "suite/BeaconState.h"

#include "support/TestSupport.h"

namespace
{

suite::BeaconState asSuiteState(const RecBeacon::Reading& reading)
{
    if (const auto* r = std::get_if<RecBeacon::Rolling>(&reading))
        return suite::BeaconState::rolling(r->since);
    if (const auto* p = std::get_if<RecBeacon::Paused>(&reading))
        return suite::BeaconState::paused(p->elapsed);
    return suite::BeaconState::idle();
}

} // namespace

TEST(BeaconReaders, AgreeOnEveryPayload)
{
    const char* payloads[] = { "", "idle", " idle ", "rolling", "rolling 1700000000", "rolling  1700000000 ",
        "  paused   12  ", "paused 12 13", "paused 2.5", "paused -1", "paused \t5", "paused 5\t", "Rolling 5",
        "rolling -5", "rolling 1e12", "rolling 1000000000001", "rolling -1000000000000", "rolling nan", "rolling inf",
        "rolling 0x10", "rolling 2,5", "rolling five", "paused 1000000000000", "paused +3", "paused .5", "paused 5.",
        "paused 1e-3", "recording 5" };
    for (const char* text : payloads) {
        SCOPED_TRACE(text);
        const QString payload = QString::fromLatin1(text);
        EXPECT_EQ(asSuiteState(RecBeacon::read(payload)), suite::BeaconState::parse(payload));
    }
    // What Kivo writes reads back as it was meant.
    EXPECT_EQ(suite::BeaconState::parse(RecBeacon::payload(true, true, 75.4, 2000)), suite::BeaconState::paused(75));
    EXPECT_EQ(
        suite::BeaconState::parse(RecBeacon::payload(true, false, 10, 2000.5)), suite::BeaconState::rolling(1990));
}
