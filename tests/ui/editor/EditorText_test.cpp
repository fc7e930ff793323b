// The editor's texts: the summary line, the meta line, levels, pill and spoken
// labels and the remove button, as tables.

#include "edit/EditPlanJson.h"
#include "edit/KivoDocument.h"
#include "edit/LookStore.h"
#include "ui/editor/CaptionsList.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/PreviewLayout.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyCombination>

#include <gtest/gtest.h>

using namespace Surfaces;
using Run = EditorModel::SummaryRun;
using Parts = QList<EditorModel::SummaryPart>;

namespace
{

SkipDecision skip(double start, double end, double rate, bool keep = false)
{
    return SkipDecision { IdleSpan { start, end }, keep, rate };
}

ZoomBlock zoom(double start, double end, double scale = 1.8)
{
    ZoomBlock z;
    z.id = QUuid::createUuid();
    z.start = start;
    z.end = end;
    z.scale = scale;
    return z;
}

Voiceover voice(double start)
{
    const QUuid id = QUuid::createUuid();
    return Voiceover { id, start, 2, QStringLiteral("Kivo 1.voiceover-") + planjson::uuidText(id) + ".caf" };
}

QString joined(const Parts& parts)
{
    QStringList out;
    for (const auto& part : parts) {
        QString text;
        for (const Run& run : part)
            text += run.strong ? QLatin1Char('[') + run.text + QLatin1Char(']') : run.text;
        out << text;
    }
    return out.join(QStringLiteral(" · "));
}

} // namespace

TEST(EditorText, SummaryParts)
{
    struct Case {
        const char* name;
        std::function<void(KivoEdits&)> edit;
        double played;
        const char* summary; // strong runs in brackets
    };
    const Case cases[] = {
        { "nothing edited", [](KivoEdits&) {}, 42, "Recorded [42.0 s] · plays in [42.0 s] · 0 zooms" },
        { "one zoom", [](KivoEdits& e) { e.plan.zooms = { zoom(1, 2) }; }, 41.26,
            "Recorded [42.0 s] · plays in [41.3 s] · 1 zoom" },
        { "three zooms",
            [](KivoEdits& e) {
                e.plan.zooms = { zoom(1, 2), zoom(3, 4), zoom(5, 6) };
            },
            42, "Recorded [42.0 s] · plays in [42.0 s] · 3 zooms" },
        { "dead air at one rate",
            [](KivoEdits& e) {
                e.plan.skips = { skip(2, 4, 4), skip(10, 12, 4) };
            },
            39, "Recorded [42.0 s] · plays in [39.0 s] · 0 zooms · dead air 4\u00D7 faster, saves 3.0 s" },
        { "dead air at mixed rates",
            [](KivoEdits& e) {
                e.plan.skips = { skip(2, 4, 4), skip(6, 10, 8), skip(20, 30, 2, true) };
            },
            37, "Recorded [42.0 s] · plays in [37.0 s] · 0 zooms · dead air sped up, saves 5.0 s" },
        { "a skip at normal speed saves nothing", [](KivoEdits& e) { e.plan.skips = { skip(2, 4, 1) }; }, 42,
            "Recorded [42.0 s] · plays in [42.0 s] · 0 zooms · dead air 1\u00D7 faster, saves 0.0 s" },
        { "dead air played as recorded",
            [](KivoEdits& e) {
                e.plan.skips = { skip(2, 4, 4) };
                e.look.deadAir = false;
            },
            42, "Recorded [42.0 s] · plays in [42.0 s] · 0 zooms · dead air kept at full speed" },
        { "only kept skips: no dead-air part", [](KivoEdits& e) { e.plan.skips = { skip(2, 4, 4, true) }; }, 42,
            "Recorded [42.0 s] · plays in [42.0 s] · 0 zooms" },
        { "clips and their trimmed ends",
            [](KivoEdits& e) {
                e.plan.clips
                    = std::vector<KivoClip> { { QUuid::createUuid(), 1, 10 }, { QUuid::createUuid(), 12, 40 } };
            },
            37, "Recorded [42.0 s] · plays in [37.0 s] · 0 zooms · 2 clips · ends trimmed 3.0 s" },
        { "ends trimmed without clips",
            [](KivoEdits& e) {
                e.plan.trimIn = 0.5;
                e.plan.trimOut = 41;
            },
            40.5, "Recorded [42.0 s] · plays in [40.5 s] · 0 zooms · ends trimmed 1.5 s" },
        { "0.05 s trimmed is not worth saying", [](KivoEdits& e) { e.plan.trimIn = 0.05; }, 41.95,
            "Recorded [42.0 s] · plays in [42.0 s] · 0 zooms" },
        { "nor a little at both ends",
            [](KivoEdits& e) {
                e.plan.trimIn = 0.02;
                e.plan.trimOut = 41.98;
            },
            41.96, "Recorded [42.0 s] · plays in [42.0 s] · 0 zooms" },
        { "just over it is", [](KivoEdits& e) { e.plan.trimIn = 0.06; }, 41.94,
            "Recorded [42.0 s] · plays in [41.9 s] · 0 zooms · ends trimmed 0.1 s" },
        { "one voiceover", [](KivoEdits& e) { e.voiceovers = { voice(3) }; }, 42,
            "Recorded [42.0 s] · plays in [42.0 s] · 0 zooms · 1 voiceover" },
        { "two voiceovers",
            [](KivoEdits& e) {
                e.voiceovers = { voice(3), voice(9) };
            },
            42, "Recorded [42.0 s] · plays in [42.0 s] · 0 zooms · 2 voiceovers" },
    };
    for (const Case& c : cases) {
        KivoEdits edits;
        c.edit(edits);
        EXPECT_EQ(joined(EditorModel::summaryParts(edits, 42, c.played)).toStdString(), c.summary) << c.name;
    }
}

TEST(EditorText, MetaLineAndLevels)
{
    struct Meta {
        const char* made;
        double played;
        KivoLook::Shape shape;
        const char* text;
    };
    const Meta metas[] = {
        { "Today at 9:41", 83, KivoLook::Shape::landscape, "Today at 9:41 · 1:23 · 16:9" },
        { "", 83, KivoLook::Shape::vertical, "1:23 · Vertical" },
        { "Yesterday", 3700, KivoLook::Shape::square, "Yesterday · 1:01:40 · Square" },
        { "Made", 0, KivoLook::Shape::iPhone, "Made · 0:00 · Device" },
    };
    for (const Meta& m : metas)
        EXPECT_EQ(EditorModel::meta(QString::fromUtf8(m.made), m.played, m.shape), QString::fromUtf8(m.text));

    struct Level {
        double level;
        const char* text;
    };
    const Level levels[]
        = { { 2, "2" }, { 1.8, "1.8" }, { 1.4, "1.4" }, { 2.4, "2.4" }, { 3, "3" }, { 2.5, "2.5" }, { 1.04, "1.0" } };
    for (const Level& l : levels)
        EXPECT_EQ(EditorModel::levelText(l.level), QString::fromUtf8(l.text)) << l.level;
}

TEST(EditorText, PillAndSpokenLabelsAndTheRemoveButton)
{
    const QString folder = kivo::test::freshFolder(QStringLiteral("labels"));
    KivoEdits first;
    const ZoomBlock standard = zoom(2, 3.8);
    const ZoomBlock close = zoom(5, 6, 2);
    first.plan.zooms = { standard, close };
    first.plan.skips = { skip(8, 10, 4), skip(12, 14, 8) };
    auto opened
        = KivoDocument::open(QDir(folder).filePath(QStringLiteral("Kivo 1.mov")), 42, false, [&] { return first; });
    ASSERT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
    std::unique_ptr<KivoDocument> document = std::move(opened.document());
    LookStore store(QDir(folder).filePath(QStringLiteral("looks.json")));
    EditorModel model(*document, store, QStringLiteral("Kivo 1"), QString(), {}, {}, {}, 0.4);

    using K = StripObject::Kind;
    struct Case {
        StripObject object;
        const char* label;
        const char* spoken;
        const char* remove;
    };
    const Case cases[] = {
        { { K::zoom, planjson::uuidText(standard.id), 2, 3.8, 0 }, "1.8\u00D7", "Zoom 1.8\u00D7, 2.0 to 3.8 seconds",
            "Remove" },
        { { K::zoom, planjson::uuidText(close.id), 5, 6, 0 }, "2\u00D7", "Zoom 2\u00D7, 5.0 to 6.0 seconds", "Remove" },
        { { K::zoom, QStringLiteral("not an id"), 1, 2, 0 }, "1.8\u00D7", "Zoom 1.8\u00D7, 1.0 to 2.0 seconds",
            "Remove" },
        { { K::skip, QStringLiteral("skip-8000"), 8, 10, 0 }, "4\u00D7", "Dead air, 4\u00D7, 8.0 to 10.0 seconds",
            "Play at full speed" },
        { { K::skip, QStringLiteral("skip-12000"), 12, 14, 0 }, "8\u00D7", "Dead air, 8\u00D7, 12.0 to 14.0 seconds",
            "Play at full speed" },
        { { K::skip, QStringLiteral("skip-99000"), 9, 9.5, 0 }, "4\u00D7", "Dead air, 4\u00D7, 9.0 to 9.5 seconds",
            "Play at full speed" },
        { { K::clip, planjson::uuidText(QUuid::createUuid()), 0, 42, 0 }, "Clip", "Clip, 0.0 to 42.0 seconds",
            "Delete" },
        { { K::blur, planjson::uuidText(QUuid::createUuid()), 1.24, 2, 0 }, "Blur", "Blur, 1.2 to 2.0 seconds",
            "Remove" },
        { { K::voiceover, planjson::uuidText(QUuid::createUuid()), 3, 5.5, 0 }, "Voice",
            "Voiceover, 3.0 to 5.5 seconds", "Remove" },
    };
    EXPECT_EQ(model.removeLabel(), QStringLiteral("Remove"));
    for (const Case& c : cases) {
        EXPECT_EQ(model.label(c.object), QString::fromUtf8(c.label)) << c.spoken;
        EXPECT_EQ(model.accessibilityLabel(c.object).toStdString(), c.spoken);
        model.select(c.object);
        EXPECT_EQ(model.removeLabel(), QString::fromUtf8(c.remove)) << c.spoken;
    }

    // With dead air played as recorded, every skip reads full speed.
    document->setLook([](KivoLook& look) { look.deadAir = false; });
    const StripObject skip8 { K::skip, QStringLiteral("skip-8000"), 8, 10, 0 };
    EXPECT_EQ(model.label(skip8), QStringLiteral("full speed"));
    EXPECT_EQ(model.accessibilityLabel(skip8), QStringLiteral("Dead air, full speed, 8.0 to 10.0 seconds"));
}

TEST(EditorKeys, KeyPressesBecomeEditorKeys)
{
    using Key = EditorModel::Key;
    struct Case {
        QKeyCombination press;
        bool editingText;
        std::optional<Key> key;
    };
    const Case cases[] = {
        { Qt::Key_Space, false, Key::space },
        { Qt::Key_Space, true, std::nullopt },
        { Qt::ShiftModifier | Qt::Key_Space, false, std::nullopt },
        { Qt::Key_Backspace, false, Key::delete_ },
        { Qt::Key_Delete, false, Key::delete_ },
        { Qt::KeypadModifier | Qt::Key_Delete, false, Key::delete_ },
        { Qt::Key_Escape, true, Key::escape },
        { Qt::ControlModifier | Qt::Key_Z, false, Key::undo },
        { Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z, false, Key::redo },
        { Qt::MetaModifier | Qt::Key_Z, false, std::nullopt },
        { Qt::Key_Z, false, std::nullopt },
        { Qt::ControlModifier | Qt::AltModifier | Qt::Key_Z, false, std::nullopt },
        { Qt::Key_Return, false, std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorModel::key(c.press, c.editingText), c.key) << c.press.toCombined();
}

TEST(EditorLayoutOfTheModel, TheCaptionsListStandsClearOfTheCaptions)
{
    const QString folder = kivo::test::freshFolder(QStringLiteral("captions"));
    const QString movie = QDir(folder).filePath(QStringLiteral("Kivo 1.mov"));
    const EditorLayout pane { { 1216, 760 } };
    {
        // No captions: the smallest list, on the preview's bottom edge.
        auto opened = KivoDocument::open(movie, 42, false, [] { return KivoEdits {}; });
        std::unique_ptr<KivoDocument> document = std::move(opened.document());
        LookStore store(QDir(folder).filePath(QStringLiteral("looks.json")));
        EditorModel model(*document, store, QStringLiteral("Kivo 1"), QString(), {}, {}, {}, 0.4);
        const double h = CaptionsList::minimumHeight();
        EXPECT_EQ(model.captionsListFrame(pane), QRectF(250, 548 - h, 440, h));
    }
    const CaptionTrack track { { { QStringLiteral("Welcome to the demo"), 0, 2 },
        { QStringLiteral("Here is the second line"), 2, 4 }, { QStringLiteral("And a third"), 4, 6 } } };
    ASSERT_TRUE(track.write(movie).has_value());
    KivoEdits first;
    first.captionsFile = QFileInfo(CaptionTrack::fileBeside(movie)).fileName();
    QFile::remove(KivoEdits::editsURL(movie));
    auto opened = KivoDocument::open(movie, 42, false, [&] { return first; });
    std::unique_ptr<KivoDocument> document = std::move(opened.document());
    LookStore store(QDir(folder).filePath(QStringLiteral("looks.json")));
    EditorModel model(*document, store, QStringLiteral("Kivo 1"), QString(), {}, {}, {}, 0.4);
    ASSERT_EQ(model.captions().lines().size(), 3u);
    EXPECT_EQ(model.look().captionLines(), 3);

    const KivoLook& look = document->edits().look;
    const ::PreviewLayout preview(pane.preview(), look.shape, {}, look, false);
    const auto band = model.captions().captionBand(preview);
    ASSERT_TRUE(band.has_value());
    const QRectF frame = model.captionsListFrame(pane);
    const double natural = CaptionsList::headerHeight() + 3 * CaptionsList::rowHeight() + 12;
    EXPECT_NEAR(frame.height(), natural, 1e-9);
    EXPECT_NEAR(frame.bottom(), band->top() - 10, 1e-9) << "above the captions";
    EXPECT_FALSE(frame.intersects(*band));
}
