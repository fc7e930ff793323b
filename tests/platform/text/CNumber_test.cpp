#include "platform/text/CNumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>

TEST(CNumber, FormatsAsCDoesWhateverTheLocale)
{
    // The harness runs every test under a comma-decimal locale; make sure of it here
    // too, so this test means something when the program is run by hand.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string restore = previous ? previous : "C";
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 is not installed (run scripts/setup)";
    char probe[16] = {};
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5");

    const struct {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        { 2.5, 1, "2.5" },
        { 0.96, 1, "1.0" },
        { 1.25, 1, "1.2" }, // an exact binary tie rounds to even, as C does
        { 0.35, 1, "0.3" }, // 0.35 is just below the tie in binary
        { 2.5, 0, "2" },
        { 3.5, 0, "4" },
        { -0.0, 1, "-0.0" },
        { -1.75, 2, "-1.75" },
        { 1234567.891, 2, "1234567.89" },
        { 1e20, 0, "100000000000000000000" },
        { std::numeric_limits<double>::quiet_NaN(), 1, "nan" },
        { std::numeric_limits<double>::infinity(), 1, "inf" },
        { -std::numeric_limits<double>::infinity(), 0, "-inf" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNumber::fixed(c.value, c.decimals), QString::fromLatin1(c.text)) << c.value << " " << c.decimals;

    std::setlocale(LC_NUMERIC, restore.c_str());
}
