#include "stage/values/ZoomStyle.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(ZoomStyle, CasesInOrderWithTheirRawValues)
{
    const QStringList expected { "smooth", "snappy", "glide", "bouncy", "instant", "linear", "whip", "spring", "drift",
        "cut" };
    ASSERT_EQ(allZoomStyles.size(), static_cast<std::size_t>(expected.size()));
    for (std::size_t i = 0; i < allZoomStyles.size(); ++i) {
        const ZoomStyle style = allZoomStyles[i];
        EXPECT_EQ(static_cast<std::size_t>(style), i);
        EXPECT_EQ(rawValue(style), expected[int(i)]);
        EXPECT_EQ(zoomStyleId(style), expected[int(i)]);
        EXPECT_EQ(zoomStyleFromRawValue(expected[int(i)]), style);
    }
    for (const char* other : { "", "Smooth", "smooth ", "none", "springy" })
        EXPECT_EQ(zoomStyleFromRawValue(QString::fromLatin1(other)), std::nullopt) << other;
}
