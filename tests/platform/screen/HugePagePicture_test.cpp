#include "platform/screen/HugePagePicture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <malloc.h>

#include <cstdint>
#include <optional>

using platform::screen::hugePagePicture;

namespace
{

// The flags of the mapping of this process that holds `address`, as the kernel lists them.
std::optional<QStringList> flagsOfMappingAt(std::uintptr_t address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    static const QRegularExpression range(QStringLiteral("^([0-9a-f]+)-([0-9a-f]+) "));
    bool inside = false;
    // Read whole: the kernel gives the file no size, so it seems at its end before reading.
    for (const QByteArray& raw : smaps.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (const auto match = range.match(line); match.hasMatch()) {
            inside = address >= match.captured(1).toULongLong(nullptr, 16)
                && address < match.captured(2).toULongLong(nullptr, 16);
        } else if (inside && line.startsWith(QStringLiteral("VmFlags:"))) {
            return line.mid(8).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    return std::nullopt;
}

} // namespace

TEST(HugePagePicture, AScreenSizedPictureIsWhollyItsOwnAndGoesBackWithIt)
{
    // Large blocks from the allocator's heap, as a long run makes them (the allocator raises
    // this threshold by itself once large blocks have come and gone).
    ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 32 << 20), 1);
    QImage picture = hugePagePicture(1920, 1080);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(picture.bytesPerLine(), 1920 * 4);
    const auto at = reinterpret_cast<std::uintptr_t>(picture.constBits());
    EXPECT_EQ(at % (2 << 20), 0u) << "not on a huge page's boundary";
    picture.fill(Qt::red); // written through, as a grab writes it
    EXPECT_EQ(picture.pixel(1919, 1079), QColor(Qt::red).rgb());
    const auto flags = flagsOfMappingAt(at);
    ASSERT_TRUE(flags.has_value());
    EXPECT_TRUE(flags->contains(QStringLiteral("hg"))) << "no huge-page hint: " << flags->join(' ').toStdString();

    // Something allocated after it keeps the heap from shrinking back past it, as in a
    // running program.
    void* above = std::malloc(64 << 10);
    ASSERT_NE(above, nullptr);
    picture = QImage();
    // Gone with the picture: nothing at its address keeps the hint, and memory handed out
    // later is not cleared a huge page at a time.
    const auto after = flagsOfMappingAt(at);
    EXPECT_TRUE(!after || !after->contains(QStringLiteral("hg"))) << after->join(' ').toStdString();
    void* later = std::malloc(8 << 20);
    ASSERT_NE(later, nullptr);
    const auto laterFlags = flagsOfMappingAt(reinterpret_cast<std::uintptr_t>(later));
    EXPECT_TRUE(!laterFlags || !laterFlags->contains(QStringLiteral("hg"))) << laterFlags->join(' ').toStdString();
    std::free(later);
    std::free(above);
}

TEST(HugePagePicture, SmallOddAndImpossibleSizes)
{
    struct Case {
        int width, height;
        bool made;
    };
    const Case cases[] = {
        { 16, 16, true }, // below one huge page: an ordinary picture
        { 1001, 777, true }, // not a whole number of huge pages
        { 0, 100, false }, // no width
        { 100, -1, false }, // a negative height
        { 1 << 30, 1 << 30, false }, // more than any memory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const QImage picture = hugePagePicture(c.width, c.height);
        EXPECT_EQ(!picture.isNull(), c.made);
        if (c.made) {
            EXPECT_EQ(picture.size(), QSize(c.width, c.height));
            EXPECT_GE(picture.bytesPerLine(), c.width * 4);
        }
    }
}
