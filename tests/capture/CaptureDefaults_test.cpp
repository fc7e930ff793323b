#include "capture/CaptureDefaults.h"

#include "platform/defaults/Defaults.h"

#include <gtest/gtest.h>

#include <QVariant>

using Key = CaptureDefaults::Key;

TEST(CaptureDefaults, SwitchesReadTheirDefaultsUnlessABooleanIsStored)
{
    platform::Defaults defaults("kivo.test.capture-switches");
    const struct {
        Key key;
        const char* storedUnder;
        bool whenMissing;
    } keys[] = {
        { Key::camera, "cameraEnabled", false },
        { Key::mic, "micEnabled", true },
        { Key::systemAudio, "systemAudio", true },
        { Key::keycaps, "keycaps", false },
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.storedUnder);
        EXPECT_EQ(CaptureDefaults::defaultsKey(k.key), k.storedUnder);
        EXPECT_EQ(CaptureDefaults::wants(k.key, defaults), k.whenMissing);

        // Values of another type, even ones that look Boolean, read as missing.
        for (const QVariant& other : { QVariant(QStringLiteral("false")), QVariant(QStringLiteral("true")),
                 QVariant(qint64(0)), QVariant(qint64(1)), QVariant(0.0) }) {
            ASSERT_TRUE(defaults.set(k.storedUnder, other));
            EXPECT_EQ(CaptureDefaults::wants(k.key, defaults), k.whenMissing) << other.toString().toStdString();
        }
        for (bool stored : { true, false }) {
            ASSERT_TRUE(defaults.set(k.storedUnder, stored));
            EXPECT_EQ(CaptureDefaults::wants(k.key, defaults), stored);
        }
    }
}

TEST(CaptureDefaults, RecordingQualityRoundTripsThroughTheThreeKeys)
{
    platform::Defaults defaults("kivo.test.capture-quality-roundtrip");
    EXPECT_EQ(CaptureDefaults::recordingQuality(defaults), RecordingQuality::high);

    const struct {
        RecordingQuality quality;
        const char* captureQuality;
        qint64 frameRate;
        bool maximum;
    } cases[] = {
        { RecordingQuality::standard, "1080p", 30, false }, { RecordingQuality::high, "native", 60, false },
        { RecordingQuality::maximum, "native", 60, true },
        { RecordingQuality::standard, "1080p", 30, false }, // back down clears "maximum"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality.rawValue().toStdString());
        CaptureDefaults::setRecordingQuality(c.quality, defaults);
        EXPECT_EQ(defaults.stringValue("captureQuality"), c.captureQuality);
        EXPECT_EQ(defaults.integerValue("captureFrameRate"), c.frameRate);
        EXPECT_EQ(defaults.boolValue("captureMaximum"), c.maximum);
        EXPECT_EQ(CaptureDefaults::recordingQuality(defaults), c.quality);
    }
}

TEST(CaptureDefaults, StoredQualitiesMapToTheSettingsChoice)
{
    platform::Defaults defaults("kivo.test.capture-quality-map");
    const struct {
        std::optional<QVariant> captureQuality; // none = missing
        std::optional<QVariant> captureMaximum;
        RecordingQuality expected;
    } cases[] = {
        { QVariant("2160p"), QVariant(true), RecordingQuality::high },
        { QVariant("1440p"), std::nullopt, RecordingQuality::high },
        { QVariant("1080p"), QVariant(true), RecordingQuality::standard },
        { QVariant("720p"), QVariant(true), RecordingQuality::standard },
        { QVariant("720p"), QVariant(false), RecordingQuality::standard },
        { QVariant("native"), QVariant(true), RecordingQuality::maximum },
        { QVariant("native"), std::nullopt, RecordingQuality::high },
        { QVariant("4320p"), QVariant(true), RecordingQuality::maximum }, // unknown reads as missing
        { QVariant("4320p"), std::nullopt, RecordingQuality::high },
        { QVariant("1080P"), std::nullopt, RecordingQuality::high }, // raw values are exact
        { QVariant(qint64(1080)), std::nullopt, RecordingQuality::high },
        { std::nullopt, QVariant(true), RecordingQuality::maximum },
        { std::nullopt, QVariant("true"), RecordingQuality::high },
        { std::nullopt, QVariant(qint64(1)), RecordingQuality::high },
    };
    for (const auto& c : cases) {
        const auto put = [&](const char* key, const std::optional<QVariant>& value) {
            if (value)
                ASSERT_TRUE(defaults.set(key, *value));
            else
                defaults.remove(key);
        };
        put("captureQuality", c.captureQuality);
        put("captureMaximum", c.captureMaximum);
        SCOPED_TRACE(testing::Message() << (c.captureQuality ? c.captureQuality->toString().toStdString() : "-")
                                        << " / "
                                        << (c.captureMaximum ? c.captureMaximum->toString().toStdString() : "-"));
        EXPECT_EQ(CaptureDefaults::recordingQuality(defaults), c.expected);
    }

    CaptureDefaults::setQuality(CaptureQuality::p720, defaults);
    EXPECT_EQ(defaults.stringValue("captureQuality"), "720p");
    EXPECT_EQ(CaptureDefaults::recordingQuality(defaults), RecordingQuality::standard);
}

TEST(RecordingQualityValue, RawValuesInCaseOrder)
{
    QStringList raws;
    for (const RecordingQuality q : RecordingQuality::allCases()) {
        raws << q.rawValue();
        EXPECT_EQ(RecordingQuality::fromRawValue(q.rawValue()), q);
        EXPECT_EQ(q.id(), q.rawValue());
    }
    EXPECT_EQ(raws, (QStringList { "std", "high", "max" }));
    EXPECT_EQ(RecordingQuality::fromRawValue("standard"), std::nullopt);
    EXPECT_EQ(RecordingQuality::fromRawValue(""), std::nullopt);
    EXPECT_NE(qHash(RecordingQuality::high), qHash(RecordingQuality::maximum));
}
