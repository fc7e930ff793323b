// kivo-test-needs: display dbus pulse statusnotifier
//
// The tray's menu opens with the state's sentence and its clock while a recording rolls
// or is paused: an inert line the tray host reads afresh, so it keeps time while the
// menu is open. Driven by the real hot key and the tray host's menu.

#include "../capture/XScene.h"
#include "KivoRunning.h"
#include "day/KivoDayMorningDesk.h"

#include <QProcess>
#include <QRegularExpression>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

namespace
{

// The layout of the tray's menu as the tray host reads it.
QString layout()
{
    const QString item = kivo::day::trayItem();
    if (item.isEmpty())
        return {};
    return kivo::day::output(QStringLiteral("gdbus"),
        { "call", "--session", "-d", item, "-o", "/MenuBar", "-m", "com.canonical.dbusmenu.GetLayout", "0", "--", "-1",
            "@as []" });
}

// The first entry the menu shows (a hidden one is left out).
kivo::day::TrayEntry topEntry()
{
    const QRegularExpression entry(QStringLiteral("\\((\\d+), \\{([^{}]*)\\}"));
    const QRegularExpression label(QStringLiteral("'label': <'([^']*)'>"));
    const QString text = layout();
    for (auto it = entry.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const QString properties = match.captured(2);
        const auto named = label.match(properties);
        if (!named.hasMatch() || properties.contains(QStringLiteral("'visible': <false>")))
            continue;
        return { match.captured(1).toInt(), named.captured(1),
            !properties.contains(QStringLiteral("'enabled': <false>")) };
    }
    return {};
}

} // namespace

TEST(KivoTrayMenu, TheMenuTellsTheStateAndKeepsItsClockCurrent)
{
    KIVO_REQUIRE_DISPLAY();
    capture_test::setCaptureDefaults();
    platform::Defaults::standard().set(QStringLiteral("countdown"), false);
    QProcess program;
    QByteArray output;
    ASSERT_TRUE(kivo::test::startKivo(program, output));
    ASSERT_TRUE(waitUntil([] { return !kivo::day::trayItem().isEmpty(); }, kEventCeiling));
    EXPECT_EQ(topEntry().label, QStringLiteral("Open Kivo"))
        << "idle, the menu holds actions only: " << layout().toStdString();

    kivo::day::xdotool({ "key", "super+shift+2" });
    const QRegularExpression rolling(QStringLiteral("^Recording, (\\d+:\\d\\d)\\. Click to stop\\."));
    QString first;
    ASSERT_TRUE(waitUntil([&] { return rolling.match(first = topEntry().label).hasMatch(); }, kEventCeiling))
        << "the menu opens with the recording's sentence: " << layout().toStdString() << " "
        << (output + program.readAll()).constData();
    EXPECT_FALSE(topEntry().enabled) << "the line is inert";
    // The clock moves on in the menu as it does in the tooltip.
    QString later;
    ASSERT_TRUE(waitUntil(
        [&] {
            later = topEntry().label;
            return rolling.match(later).hasMatch() && later != first;
        },
        kEventCeiling))
        << first.toStdString() << " never moved on";

    ASSERT_TRUE(kivo::day::pickFromTray(QStringLiteral("Pause")));
    const QRegularExpression paused(QStringLiteral("^Paused at \\d+:\\d\\d\\. Click to stop\\."));
    EXPECT_TRUE(waitUntil([&] { return paused.match(topEntry().label).hasMatch(); }, kEventCeiling))
        << topEntry().label.toStdString();
    EXPECT_FALSE(topEntry().enabled);

    ASSERT_TRUE(kivo::day::pickFromTray(QStringLiteral("Stop")));
    EXPECT_TRUE(waitUntil(
        [&] {
            const QString label = topEntry().label;
            return !rolling.match(label).hasMatch() && !paused.match(label).hasMatch();
        },
        kEventCeiling))
        << topEntry().label.toStdString();

    program.terminate();
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
    }
}
