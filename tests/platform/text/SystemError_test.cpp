#include "platform/text/SystemError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

TEST(SystemError, DescribesInEnglishWhateverTheLocale)
{
    // Under the harness's German locale strerror speaks German.
    EXPECT_STRNE(std::strerror(ENOSPC), "No space left on device");
    EXPECT_EQ(SystemError::text(ENOSPC), QStringLiteral("No space left on device"));
    EXPECT_EQ(SystemError::text(EISDIR), QStringLiteral("Is a directory"));
    EXPECT_EQ(SystemError::text(99999), QStringLiteral("Unknown error 99999"));
}
