// kivo-test-needs: display
// The captions panel in a window of its own over the editor's real models: captions
// made from a movie with real speech and listed, a typed edit written into the
// captions file once per character, a focused line or a clicked time moving the
// preview there, the switch, and the panel as a person sees it (compared with
// tests/ui/panels/references; KIVO_WRITE_REFERENCES=1 redraws the pictures).

#include "PanelRig.h"

#include "../../captions/SpokenMovie.h"
#include "captions/values/CaptionTrack.h"
#include "edit/KivoDocument.h"
#include "edit/LookStore.h"
#include "support/FixtureKivo.h"
#include "support/ReferencePicture.h"
#include "ui/editor/CaptionsList.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/EditorPaneModel.h"
#include "ui/panels/CaptionsListModel.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStyleHints>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using namespace panels_test;

namespace
{

const QString kFolder = QStringLiteral("tests/ui/panels/references");
const QString kUrl = QStringLiteral("qrc:/qt/qml/Kivo/Panels/CaptionsList.qml");

// A kivo open in the editor, with its captions model and the panel over it.
struct Editor {
    QString folder = kivo::test::freshFolder(QStringLiteral("captions-panel"));
    QString movie;
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<LookStore> store;
    std::unique_ptr<EditorModel> model;
    std::unique_ptr<CaptionsListModel> list;
    std::unique_ptr<PanelRig> rig;
    bool outputClock = false; // the labels on the edit's output timeline, as the editor gives them

    void open(const QString& path, double duration, const KivoEdits& edits = {})
    {
        movie = path;
        auto opened = KivoDocument::open(path, duration, false, [&] { return edits; });
        ASSERT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
        document = std::move(opened.document());
        store = std::make_unique<LookStore>(QDir(folder).filePath(QStringLiteral("looks.json")));
        model = std::make_unique<EditorModel>(*document, *store, QStringLiteral("Kivo"), QStringLiteral("Today"),
            QStringList {}, nullptr, CaptionsModel::Transcriber {}, 60);
        CaptionsListModel::Clock clock;
        if (outputClock)
            clock = [this](double raw) { return EditorPaneModel::clock(*document, raw); };
        list = std::make_unique<CaptionsListModel>(model->captions(), *document, clock, 300);
        rig = std::make_unique<PanelRig>(kUrl, list.get(), QSize(440, 300));
    }

    // A fixture kivo whose edits already record these captions.
    void openWithLines(const std::vector<CaptionLine>& lines)
    {
        kivo::test::FixtureKivo spec;
        spec.size = QSize(320, 180);
        spec.seconds = 7;
        const auto made = spec.make(folder);
        ASSERT_TRUE(made.has_value());
        ASSERT_TRUE(CaptionTrack { lines }.write(made->movieURL).has_value());
        KivoEdits edits;
        edits.captionsFile = QFileInfo(CaptionTrack::fileBeside(made->movieURL)).fileName();
        edits.look.captions = true;
        open(made->movieURL, made->duration, edits);
    }

    QString onDisk(int line) const
    {
        const CaptionTrack track = CaptionTrack::read(movie);
        return line < int(track.lines.size()) ? track.lines[size_t(line)].text : QString();
    }
};

const std::vector<CaptionLine> kLines {
    { QStringLiteral("Hello and welcome to the demo"), 0.4, 2.1 },
    { QStringLiteral("Here is the new export sheet"), 2.3, 3.9 },
    { QStringLiteral("Pick a shape and a quality"), 4.2, 5.6 },
    { QStringLiteral("then press save"), 5.8, 6.7 },
};

} // namespace

TEST(CaptionsListView, MadeFromRealSpeechAndListed)
{
    Editor editor;
    const QString work = kivo::test::freshFolder(QStringLiteral("spoken"));
    const kivo::test::SpokenMovie spoken = kivo::test::spokenMovie(work);
    editor.open(spoken.path, kivo::test::durationOf(spoken.path));
    ASSERT_TRUE(editor.rig->view);
    EXPECT_EQ(editor.list->count(), 0);

    editor.model->captions().transcribe(true);
    ASSERT_TRUE(waitUntil(
        [&] {
            return editor.model->captions().state().kind == CaptionsModel::State::Kind::idle
                && !editor.model->captions().lines().empty();
        },
        kEventCeiling))
        << editor.model->captions().state().sentence.toStdString();
    const auto& lines = editor.model->captions().lines();
    EXPECT_EQ(editor.list->count(), int(lines.size()));
    // Each line is a row, with its start as the time label.
    for (int i = 0; i < int(lines.size()); ++i) {
        // The list lays its rows out at its next polish.
        QQuickItem* field = nullptr;
        QQuickItem* time = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                field = editor.rig->find(QStringLiteral("field-%1").arg(i));
                time = editor.rig->find(QStringLiteral("time-%1").arg(i));
                return field && time;
            },
            kEventCeiling))
            << i << " of " << lines.size();
        EXPECT_EQ(field->property("text").toString(), lines[size_t(i)].text);
        EXPECT_EQ(time->property("text").toString(), CaptionsListLayout::clock(lines[size_t(i)].start));
    }
    // The captions are on the video now, and the switch says so.
    EXPECT_TRUE(editor.list->showsOnVideo());
    EXPECT_TRUE(editor.rig->find("showSwitch")->property("isOn").toBool());
    EXPECT_NEAR(editor.rig->view->height(), CaptionsListLayout::panelHeight(int(lines.size()), 300), 1e-6);
}

TEST(CaptionsListView, ATypedEditIsWrittenOncePerCharacter)
{
    Editor editor;
    editor.openWithLines(kLines);
    ASSERT_TRUE(editor.rig->view);
    ASSERT_EQ(editor.list->count(), 4);

    // Clicking into the third line's field pauses the preview at its start.
    KivoPlayer4& player = editor.model->player();
    QQuickItem* field = editor.rig->find("field-2");
    editor.rig->click(field);
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(editor.rig->view->property("focused").toInt(), 2);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_TRUE(waitUntil([&] { return std::abs(player.rawTime() - (4.2 + 0.05)) < 1e-6; }, kEventCeiling))
        << player.rawTime();

    int changes = 0;
    QObject::connect(&editor.model->captions(), &CaptionsModel::linesChanged, [&] { ++changes; });
    editor.rig->key(Qt::Key_End);
    QStringList written;
    for (const QChar c : QStringLiteral(" now")) {
        editor.rig->type(QString(c));
        written << editor.onDisk(2);
    }
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(written, (QStringList { "Pick a shape and a quality ", "Pick a shape and a quality n",
                           "Pick a shape and a quality no", "Pick a shape and a quality now" }));
    EXPECT_EQ(field->property("text").toString(), "Pick a shape and a quality now");
    // The preview draws the new words.
    EXPECT_EQ(player.captions().lines[2].text, "Pick a shape and a quality now");
    // The field kept the keyboard through every write.
    EXPECT_TRUE(field->hasActiveFocus());

    // Clicking a time label moves the preview there and leaves the focus where it was.
    editor.rig->click(editor.rig->find("time-0"));
    EXPECT_TRUE(waitUntil([&] { return std::abs(player.rawTime() - (0.4 + 0.05)) < 1e-6; }, kEventCeiling))
        << player.rawTime();
    EXPECT_TRUE(field->hasActiveFocus());

    // The switch turns the captions off on the video, and on again.
    editor.rig->click(editor.rig->find("showSwitch"));
    EXPECT_FALSE(editor.document->edits().look.captions);
    EXPECT_FALSE(editor.rig->find("showSwitch")->property("isOn").toBool());
    editor.rig->click(editor.rig->find("showSwitch"));
    EXPECT_TRUE(editor.document->edits().look.captions);
}

TEST(CaptionsListView, TheTimesFollowAnEditMadeWhileThePanelIsOpen)
{
    Editor editor;
    editor.outputClock = true;
    editor.openWithLines(kLines);
    ASSERT_TRUE(editor.rig->view);
    KivoDocument& document = *editor.document;
    auto label = [&](int line) {
        QQuickItem* time = editor.rig->find(QStringLiteral("time-%1").arg(line));
        return time ? time->property("text").toString() : QString();
    };
    auto labels = [&] {
        QStringList shown;
        for (int i = 0; i < int(kLines.size()); ++i)
            shown << label(i);
        return shown;
    };
    auto expected = [&] {
        QStringList times;
        for (const CaptionLine& line : kLines)
            times << EditorPaneModel::clock(document, line.start);
        return times;
    };
    ASSERT_TRUE(waitUntil([&] { return labels() == expected(); }, kEventCeiling)) << labels().join(u' ').toStdString();
    const QStringList untouched = labels();

    // Typing in a line while the edit changes keeps the field and its focus.
    QQuickItem* field = editor.rig->find("field-2");
    editor.rig->click(field);
    ASSERT_TRUE(field->hasActiveFocus());

    const std::vector<std::pair<const char*, std::function<void()>>> edits {
        { "a trim of the first second", [&] { document.setTrimIn(1.0); } },
        { "its undo", [&] { document.undo(); } },
        { "its redo", [&] { document.redo(); } },
    };
    for (const auto& [name, edit] : edits) {
        edit();
        EXPECT_TRUE(waitUntil([&] { return labels() == expected(); }, kEventCeiling))
            << name << ": " << labels().join(u' ').toStdString() << " for "
            << expected().join(u' ').toStdString();
        EXPECT_TRUE(field->hasActiveFocus()) << name;
        EXPECT_EQ(field->property("text").toString(), kLines[2].text) << name;
    }
    EXPECT_NE(labels(), untouched) << "the trim moved the lines on the output";
}

TEST(CaptionsListView, TheSwitchStaysOffWithoutACaptionsFile)
{
    Editor editor;
    kivo::test::FixtureKivo spec;
    spec.size = QSize(320, 180);
    spec.seconds = 2;
    const auto made = spec.make(editor.folder);
    ASSERT_TRUE(made.has_value());
    editor.open(made->movieURL, made->duration);
    editor.rig->click(editor.rig->find("showSwitch"));
    EXPECT_FALSE(editor.document->edits().look.captions);
    EXPECT_FALSE(editor.rig->find("showSwitch")->property("isOn").toBool());
    // No lines: the panel still shows one row's room.
    EXPECT_NEAR(editor.rig->view->height(), CaptionsList::minimumHeight(), 1e-6);
}

TEST(CaptionsListView, Pictures)
{
    // A steady text cursor: a blinking one never draws the same picture twice.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    Editor editor;
    editor.openWithLines(kLines);
    ASSERT_TRUE(editor.rig->view);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "captions-panel", editor.rig->settled()));
    // The focused row's field is outlined; a hovered row is tinted.
    editor.rig->click(editor.rig->find("field-1"));
    editor.rig->hover(editor.rig->find("line-3"));
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "captions-panel-focused", editor.rig->settled()));

    // Many lines within 300 points: the list scrolls, with no scroll bar.
    Editor many;
    std::vector<CaptionLine> lines;
    for (int i = 0; i < 20; ++i)
        lines.push_back({ QStringLiteral("Line number %1 of the talk").arg(i + 1), 0.3 * i, 0.3 * i + 0.25 });
    many.openWithLines(lines);
    ASSERT_TRUE(many.rig->view);
    EXPECT_NEAR(many.rig->view->height(), 300, 1e-6);
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "captions-panel-many", many.rig->settled()));
}
