// The look panel's model over a real editing document and a real looks file.

#include "edit/KivoDocument.h"
#include "edit/LookStore.h"
#include "platform/files/Files.h"
#include "ui/editor/LookPanelModel.h"

#include "support/TestSupport.h"

#include "EditorTestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace Surfaces;
using editor_test::undoSteps;

namespace
{

constexpr double kDuration = 20;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SkipDecision skip(double start, double end, double rate, bool keep = false)
{
    return SkipDecision { IdleSpan { start, end }, keep, rate };
}

KivoEdits withLook(const std::function<void(KivoLook&)>& change)
{
    KivoEdits edits;
    change(edits.look);
    return edits;
}

// An opened document of a 20 s kivo in a fresh folder, starting from `first`, and a
// looks file of its own.
struct Open {
    QString folder = kivo::test::freshFolder(QStringLiteral("look"));
    QString looksURL = QDir(folder).filePath(QStringLiteral("support/looks.json"));
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<LookStore> store = std::make_unique<LookStore>(looksURL);

    explicit Open(const KivoEdits& first = {}, bool phone = false)
    {
        auto opened = KivoDocument::open(
            QDir(folder).filePath(QStringLiteral("Kivo 1.mov")), kDuration, phone, [&] { return first; });
        EXPECT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
        document = std::move(opened.document());
    }
};

} // namespace

TEST(LookPanelModel, SlidersStoreWholeHundredthsInsideTheRange)
{
    struct Case {
        double x;
        double stored;
    };
    const Case cases[]
        = { { 1.234, 1 }, { -0.3, 0 }, { 0.456, 0.46 }, { 0.125, 0.13 }, { 0.004, 0 }, { 0.995, 1 }, { 0.2, 0.2 } };
    for (const Case& c : cases) {
        Open open;
        LookPanelModel model(*open.document, *open.store);
        model.setSlider(LookSlider::corners, c.x);
        EXPECT_DOUBLE_EQ(model.value(LookSlider::corners), c.stored) << c.x;
        EXPECT_DOUBLE_EQ(open.document->edits().look.corners, c.stored) << c.x;
    }
    for (double x : { kInf, -kInf, kNaN }) {
        Open open;
        LookPanelModel model(*open.document, *open.store);
        const KivoLook before = open.document->edits().look;
        model.setSlider(LookSlider::shadow, x);
        EXPECT_EQ(open.document->edits().look, before) << x;
        EXPECT_FALSE(open.document->canUndo()) << x;
    }
}

TEST(LookPanelModel, NudgesStepByFiveHundredthsAndStopAtTheEnds)
{
    struct Case {
        const char* name;
        LookSlider slider;
        KivoEdits first;
        bool up;
        double to;
        int undoSteps;
    };
    const Case cases[] = {
        { "up", LookSlider::padding, withLook([](KivoLook& l) { l.padding = 0.5; }), true, 0.55, 1 },
        { "down", LookSlider::padding, withLook([](KivoLook& l) { l.padding = 0.5; }), false, 0.45, 1 },
        { "up to the top", LookSlider::zoomBlur, withLook([](KivoLook& l) { l.zoomBlur = 0.98; }), true, 1, 1 },
        { "down to the bottom", LookSlider::cursorGlide, withLook([](KivoLook& l) { l.cursorGlide = 0.03; }), false, 0,
            1 },
        { "at the top already", LookSlider::shadow, withLook([](KivoLook& l) { l.shadow = 1; }), true, 1, 0 },
        { "at the bottom already", LookSlider::corners, withLook([](KivoLook& l) { l.corners = 0; }), false, 0, 0 },
    };
    for (const Case& c : cases) {
        Open open(c.first);
        LookPanelModel model(*open.document, *open.store);
        model.nudge(c.slider, c.up);
        EXPECT_DOUBLE_EQ(model.value(c.slider), c.to) << c.name;
        EXPECT_EQ(undoSteps(*open.document), c.undoSteps) << c.name;
    }
    // Each nudge is its own step; a slider drag inside a gesture is one.
    Open open;
    LookPanelModel model(*open.document, *open.store);
    for (int i = 0; i < 3; ++i)
        model.nudge(LookSlider::padding, true);
    model.sliderOpen = true;
    open.document->beginGesture();
    for (double x : { 0.1, 0.2, 0.3, 0.9 })
        model.setSlider(LookSlider::shadow, x);
    open.document->endGesture();
    EXPECT_EQ(undoSteps(*open.document), 4);
    EXPECT_EQ(open.document->edits().look, KivoEdits().look);
}

TEST(LookPanelModel, SwitchesAndBackdropChangeOneFieldAndNeverShowCaptionsWithoutAFile)
{
    // Without a captions file, any change also turns captions off.
    const KivoEdits captionsOn = withLook([](KivoLook& l) { l.captions = true; });
    struct Case {
        const char* name;
        std::function<void(LookPanelModel&)> act;
        std::function<void(KivoLook&)> expected;
    };
    const Case cases[] = {
        { "click rings", [](LookPanelModel& m) { m.toggle(LookSwitch::clickRings); },
            [](KivoLook& l) { l.clickRings = !l.clickRings; } },
        { "spotlight", [](LookPanelModel& m) { m.toggle(LookSwitch::spotlight); },
            [](KivoLook& l) { l.spotlight = !l.spotlight; } },
        { "keys", [](LookPanelModel& m) { m.toggle(LookSwitch::keys); }, [](KivoLook& l) { l.keys = !l.keys; } },
        { "bubble", [](LookPanelModel& m) { m.toggle(LookSwitch::cameraBubble); },
            [](KivoLook& l) { l.cameraBubble = !l.cameraBubble; } },
        { "dead air", [](LookPanelModel& m) { m.toggle(LookSwitch::deadAir); },
            [](KivoLook& l) { l.deadAir = !l.deadAir; } },
        { "backdrop", [](LookPanelModel& m) { m.choose(KivoLook::Backdrop::graphite); },
            [](KivoLook& l) { l.backdrop = KivoLook::Backdrop::graphite; } },
        { "slider", [](LookPanelModel& m) { m.setSlider(LookSlider::zoomBlur, 0.3); },
            [](KivoLook& l) { l.zoomBlur = 0.3; } },
    };
    for (const Case& c : cases) {
        Open open(captionsOn);
        LookPanelModel model(*open.document, *open.store);
        KivoLook expected = captionsOn.look;
        c.expected(expected);
        expected.captions = false;
        c.act(model);
        EXPECT_EQ(open.document->edits().look, expected) << c.name;
        EXPECT_EQ(undoSteps(*open.document), 1) << c.name;
    }

    // With a captions file, captions switch like the others.
    KivoEdits withFile;
    withFile.captionsFile = QStringLiteral("Kivo 1.captions.json");
    Open open(withFile);
    LookPanelModel model(*open.document, *open.store);
    model.toggle(LookSwitch::captions);
    EXPECT_TRUE(model.isOn(LookSwitch::captions));
    model.toggle(LookSwitch::keys);
    EXPECT_TRUE(model.isOn(LookSwitch::captions));
    EXPECT_FALSE(model.isOn(LookSwitch::keys));
    model.toggle(LookSwitch::captions);
    EXPECT_FALSE(model.isOn(LookSwitch::captions)) << "turning captions off is never refused";
    EXPECT_EQ(undoSteps(*open.document), 3);
}

TEST(LookPanelModel, AskingForCaptionsWithoutAFileLeavesTheLook)
{
    {
        Open open;
        LookPanelModel model(*open.document, *open.store);
        model.toggle(LookSwitch::captions);
        EXPECT_FALSE(model.isOn(LookSwitch::captions));
        EXPECT_FALSE(open.document->canUndo());
        EXPECT_EQ(model.toast(),
            QStringLiteral(
                "This kivo has no captions yet. Open Captions under the preview to write them on this computer."));
    }
    Open open;
    LookPanelModel model(*open.document, *open.store);
    QStringList said;
    int asked = 0;
    model.onToast = [&](const QString& text) { said << text; };
    model.onNeedsCaptions = [&] {
        EXPECT_EQ(said.size(), 1) << "the message comes first";
        ++asked;
    };
    model.toggle(LookSwitch::captions);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(said,
        QStringList { QStringLiteral("Writing captions on this computer. Captions turn on when they are ready.") });
    EXPECT_FALSE(model.toast().has_value()) << "with a receiver nothing is kept";
    EXPECT_FALSE(model.isOn(LookSwitch::captions));
    EXPECT_FALSE(open.document->canUndo());
}

TEST(LookPanelModel, SavingLooks)
{
    Open open;
    ASSERT_TRUE(open.store->save(QStringLiteral("Calm"), KivoLook()).has_value());
    ASSERT_TRUE(open.store->save(QStringLiteral("Loud"), KivoLook()).has_value());
    LookPanelModel model(*open.document, *open.store);
    QStringList said;
    model.onToast = [&](const QString& text) { said << text; };

    model.setIsNaming(true);
    model.setNameDraft(QStringLiteral("   "));
    model.setSlider(LookSlider::padding, 0.2);
    EXPECT_TRUE(model.saveLook());
    EXPECT_EQ(model.savedLookNames(), (QStringList { "Calm", "Loud", "Look 3" }));
    EXPECT_FALSE(model.isNaming());
    EXPECT_EQ(model.nameDraft(), QStringLiteral("   "));
    EXPECT_EQ(said.last(), QStringLiteral("Saved \u201CLook 3\u201D. New kivos arrive wearing it."));
    EXPECT_DOUBLE_EQ(model.savedLooks().back().look.padding, 0.2);

    // The same name replaces the look and moves it to the end.
    EXPECT_TRUE(model.saveLook(QStringLiteral("  Calm  ")));
    EXPECT_EQ(model.savedLookNames(), (QStringList { "Loud", "Look 3", "Calm" }));

    // The file is real: a fresh store reads what was saved.
    EXPECT_EQ(LookStore(open.looksURL).saved().size(), 3u);

    // A refused write keeps the name field open with its text and says where.
    const QByteArray before = kivo::test::contents(open.looksURL);
    model.setIsNaming(true);
    model.setNameDraft(QStringLiteral("Bold"));
    {
        platform::files::FailWrites refuse(QFileInfo(open.looksURL).absolutePath());
        EXPECT_FALSE(model.saveLook());
    }
    EXPECT_TRUE(model.isNaming());
    EXPECT_EQ(model.nameDraft(), QStringLiteral("Bold"));
    EXPECT_EQ(model.savedLookNames(), (QStringList { "Loud", "Look 3", "Calm" }));
    EXPECT_EQ(kivo::test::contents(open.looksURL), before);
    EXPECT_TRUE(said.last().startsWith(QStringLiteral("Kivo could not save this look (")));
    EXPECT_TRUE(said.last().endsWith(QStringLiteral("). Your kivo keeps it. Check that ")
        + QFileInfo(open.looksURL).absolutePath() + QStringLiteral(" can be written to, then save again.")))
        << said.last().toStdString();
    // Once the folder can be written again, the same press saves.
    EXPECT_TRUE(model.saveLook());
    EXPECT_EQ(model.savedLookNames().last(), QStringLiteral("Bold"));
}

TEST(LookPanelModel, ApplyingASavedLookFitsItToTheKivo)
{
    KivoLook phoneLook;
    phoneLook.shape = KivoLook::Shape::iPhone;
    phoneLook.backdrop = KivoLook::Backdrop::ember;
    const LookStore::Saved saved { QStringLiteral("Phone"), phoneLook };
    {
        Open open;
        LookPanelModel model(*open.document, *open.store);
        model.apply(saved);
        EXPECT_EQ(open.document->edits().look.shape, KivoLook::Shape::landscape);
        EXPECT_EQ(open.document->edits().look.backdrop, KivoLook::Backdrop::ember);
        EXPECT_EQ(model.toast(), QStringLiteral("\u201CPhone\u201D on this kivo"));
    }
    Open phone(withLook([](KivoLook& l) { l.shape = KivoLook::Shape::square; }), true);
    LookPanelModel model(*phone.document, *phone.store);
    model.apply(saved);
    EXPECT_EQ(phone.document->edits().look.shape, KivoLook::Shape::square);
    EXPECT_EQ(undoSteps(*phone.document), 1);
}

TEST(LookPanelModel, StatusLines)
{
    struct CaptionsCase {
        std::optional<int> lines;
        bool file;
        const char* text;
    };
    const CaptionsCase captions[] = {
        { 12, true, "12 lines, written on this computer" },
        { 1, true, "1 line, written on this computer" },
        { 0, true, "0 lines, written on this computer" },
        { 1, false, "Written on this computer, no upload" },
        { std::nullopt, true, "Written on this computer, no upload" },
    };
    for (const CaptionsCase& c : captions) {
        KivoEdits edits;
        if (c.file)
            edits.captionsFile = QStringLiteral("Kivo 1.captions.json");
        Open open(edits);
        LookPanelModel model(*open.document, *open.store);
        model.setCaptionLines(c.lines);
        EXPECT_EQ(model.captionsSubtitle(), QString::fromUtf8(c.text));
    }

    struct PausesCase {
        const char* name;
        std::vector<SkipDecision> skips;
        bool deadAir;
        const char* text;
    };
    const PausesCase pauses[] = {
        { "none", {}, true, "No pauses found in this kivo" },
        { "kept and normal speed do not count", { skip(1, 3, 4, true), skip(5, 7, 1) }, true,
            "No pauses found in this kivo" },
        { "one at 2x over 3 s", { skip(1, 4, 2) }, true, "1 pause, saves 1.5 s" },
        { "would save with dead air off", { skip(1, 4, 2) }, false, "1 pause, would save 1.5 s" },
        { "three", { skip(1, 3, 4), skip(5, 7, 4), skip(9, 11, 8) }, true, "3 pauses, saves 4.8 s" },
        { "only the played part counts", { skip(18, 24, 2) }, true, "1 pause, saves 1.0 s" },
    };
    for (const PausesCase& c : pauses) {
        KivoEdits edits;
        edits.plan.skips = c.skips;
        edits.look.deadAir = c.deadAir;
        EXPECT_EQ(LookPanelModel::deadAirSubtitle(edits, kDuration), QString::fromUtf8(c.text)) << c.name;
    }
}

TEST(LookPanelModel, SpokenSliderValues)
{
    struct Case {
        LookSlider slider;
        double value;
        const char* text;
    };
    const Case cases[] = {
        { LookSlider::zoomBlur, 0, "Off" },
        { LookSlider::zoomBlur, 0.004, "Off" },
        { LookSlider::zoomBlur, 0.005, "1 percent" },
        { LookSlider::corners, 0, "0 percent" },
        { LookSlider::padding, 0.35, "35 percent" },
        { LookSlider::shadow, 1.5, "100 percent" },
        { LookSlider::cursorGlide, -2, "0 percent" },
        { LookSlider::padding, kNaN, "0 percent" },
        { LookSlider::zoomBlur, kInf, "Off" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(accessibilityValue(c.slider, c.value), QString::fromUtf8(c.text)) << c.value;
    for (LookSwitch s : allLookSwitches)
        EXPECT_EQ(lookSwitchFromRawValue(rawValue(s)), s);
    for (LookSlider s : allLookSliders)
        EXPECT_EQ(lookSliderFromRawValue(rawValue(s)), s);
    EXPECT_FALSE(lookSwitchFromRawValue(QStringLiteral("sparkles")).has_value());
}

TEST(LookPanelModel, RedrawsOnlyForTheLookAndTheDeadAirLine)
{
    KivoEdits first;
    first.plan.skips = { skip(2, 6, 4) };
    Open open(first);
    LookPanelModel model(*open.document, *open.store);
    int changed = 0;
    QObject::connect(&model, &LookPanelModel::changed, [&] { ++changed; });
    open.document->addZoom(8, { 0.5, 0.5 });
    EXPECT_EQ(changed, 0) << "a zoom leaves the panel alone";
    open.document->setPauseSpeed(SkipDecision { IdleSpan { 2, 6 } }.id(), PauseSpeed::x8);
    EXPECT_EQ(changed, 1) << "a new speed changes the dead-air line";
    model.setSlider(LookSlider::padding, 0.1);
    EXPECT_EQ(changed, 2);
    open.document->undo();
    EXPECT_EQ(changed, 3);
}

TEST(LookPanelModel, AnUnreadableLooksFileIsSaidOnceAtCreation)
{
    Open open;
    QDir().mkpath(QFileInfo(open.looksURL).absolutePath());
    kivo::test::put(open.looksURL, "{ not json");
    LookStore store(open.looksURL);
    ASSERT_TRUE(store.loadProblem().has_value());
    LookPanelModel model(*open.document, store);
    EXPECT_EQ(model.toast(), store.loadProblem());
}
