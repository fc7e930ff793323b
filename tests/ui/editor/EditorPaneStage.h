#pragma once
// The editor screen in a real Qt Quick window over a fixture kivo opened for editing,
// driven by pointer and key events.

#include "captions/values/CaptionTrack.h"
#include "edit/KivoDocument.h"
#include "edit/LookStore.h"
#include "platform/media/MovieProbe.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/qml/EditorPaneModule.h"
#include "ui/editor/strip/StripController.h"

#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace editor_test
{

// No microphone here: the voiceover button reports that, and nothing is recorded.
class NoRecorder final : public VoiceoverRecording
{
public:
    std::optional<VoiceoverFailure> preflight() override
    {
        return VoiceoverFailure::inputRefused(QStringLiteral("no microphone here"));
    }
    QFuture<AuthorizationStatus> requestAccess() override
    {
        return QtFuture::makeReadyFuture(AuthorizationStatus::authorized);
    }
    std::expected<void, VoiceoverFailure> start(double, platform::media::MediaTime, const QDateTime&) override
    {
        return {};
    }
    VoiceoverOutcome finish() override { return VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(0)); }
    void discard() override { }
    double recordedSeconds() const override { return 0; }
};

// The fixture kivo, made once per test program and copied into `folder` for each
// stage, since making it means encoding a movie.
inline RawKivo copyOfFixture(const QString& folder)
{
    static const std::optional<RawKivo> made = [] {
        auto kivo = kivo::test::FixtureKivo {}.make(kivo::test::freshFolder(QStringLiteral("fixture-kivo")));
        EXPECT_TRUE(kivo.has_value());
        return kivo ? std::optional<RawKivo>(*kivo) : std::nullopt;
    }();
    if (!made)
        return {};
    const QDir from = QFileInfo(made->movieURL).dir();
    for (const QString& name : from.entryList(QDir::Files))
        EXPECT_TRUE(QFile::copy(from.filePath(name), QDir(folder).filePath(name))) << name.toStdString();
    RawKivo copy = *made;
    copy.movieURL = QDir(folder).filePath(QFileInfo(made->movieURL).fileName());
    return copy;
}

class EditorPaneStage
{
public:
    static constexpr int kWaitMs = 20000;

    // `captions`, when given, are the kivo's captions file, named in its edits. With
    // `probedLength` the kivo opens at the length the library reads from its movie (the
    // longest track's: the sound runs on past the last frame), else at the picture's.
    explicit EditorPaneStage(const KivoEdits& first = {}, QSize size = QSize(1000, 660), const QStringList& notes = {},
        const std::vector<CaptionLine>& captions = {}, bool probedLength = false)
    {
        kivo = copyOfFixture(folder);
        if (probedLength) {
            const auto info = platform::media::probeMovie(kivo.movieURL);
            EXPECT_TRUE(info.has_value());
            if (info)
                kivo.duration = info->durationSeconds;
        }
        KivoEdits edits = first;
        if (!captions.empty()) {
            EXPECT_TRUE(CaptionTrack { captions }.write(kivo.movieURL).has_value());
            edits.captionsFile = QFileInfo(CaptionTrack::fileBeside(kivo.movieURL)).fileName();
        }
        auto opened = KivoDocument::open(kivo.movieURL, kivo.duration, false, [&] { return edits; });
        EXPECT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
        document = std::move(opened.document());
        store = std::make_unique<LookStore>(QDir(folder).filePath(QStringLiteral("looks.json")));
        editor = std::make_unique<Surfaces::EditorModel>(*document, *store, QStringLiteral("Fixture"),
            QStringLiteral("Today"), notes, std::make_shared<NoRecorder>(), Surfaces::CaptionsModel::Transcriber {},
            0.4);
        editor->look().wallpaperURL = [] { return std::optional<QString>(); };
        QFuture<void> load = editor->player().load();
        EXPECT_TRUE(kivo::test::waitUntil([&] { return load.isFinished(); }, kWaitMs));

        // A steady text cursor, so that a picture with a name field open settles.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        Surfaces::EditorPaneModule::prepare(engine);
        window.setFlags(Qt::FramelessWindowHint);
        window.setColor(QColor(0x1F, 0x1F, 0x22));
        window.resize(size);
        window.setPosition(0, 0);
        QQmlComponent component(&engine, Surfaces::EditorPaneModule::url());
        QObject* object = component.createWithInitialProperties(
            { { QStringLiteral("editor"), QVariant::fromValue(static_cast<QObject*>(editor.get())) } });
        pane = qobject_cast<QQuickItem*>(object);
        EXPECT_TRUE(pane) << component.errorString().toStdString();
        if (pane) {
            pane->setParentItem(window.contentItem());
            pane->setParent(window.contentItem());
        }
        window.show();
        EXPECT_TRUE(kivo::test::waitUntil([&] { return window.isExposed(); }, kWaitMs));
        if (pane)
            pane->forceActiveFocus();
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] {
            if (!grabbing)
                sinceLastFrame.restart();
        });
        sinceLastFrame.start();
    }

    ~EditorPaneStage()
    {
        editor->player().pause();
        delete pane;
        // Items a view let go of with deleteLater (the strip's removed clips and pills)
        // go now: a test runs no event loop that would delete them, and their running
        // animations would outlive the pane.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The item of that name in the pane's visual tree (a repeater's items have no
    // object parent, so findChild misses them).
    QQuickItem* find(const QString& name) const { return pane ? find(pane, name) : nullptr; }
    static QQuickItem* find(QQuickItem* item, const QString& name)
    {
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* found = find(child, name))
                return found;
        return nullptr;
    }
    QPointF centre(QQuickItem* item) const { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons held)
    {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
        QCoreApplication::processEvents();
    }
    void click(QPointF at)
    {
        mouse(QEvent::MouseMove, at, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, at, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
    }
    void click(QQuickItem* item)
    {
        ASSERT_TRUE(item);
        click(centre(item));
    }
    // A press at `from`, a move to `to` in `steps` steps, and a release there.
    void drag(QPointF from, QPointF to, int steps = 6)
    {
        mouse(QEvent::MouseMove, from, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int i = 1; i <= steps; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
        QCoreApplication::sendEvent(&window, &release);
        QCoreApplication::processEvents();
    }
    void type(const QString& text)
    {
        for (QChar c : text)
            key(c.unicode() >= 'a' && c.unicode() <= 'z' ? Qt::Key_A + (c.unicode() - 'a') : Qt::Key_Space,
                Qt::NoModifier, QString(c));
    }

    // Shows raw time `raw` paused and waits for its frame and the preview's rebuilds.
    void showAt(double raw)
    {
        editor->player().seek(raw);
        const double due = std::floor(editor->player().rawTime() * 30 + 1e-6) / 30;
        EXPECT_TRUE(kivo::test::waitUntil(
            [&] { return std::abs(editor->player().frames()->latestSeconds() - due) < 1e-3; }, kWaitMs));
    }

    // The picture once the window has drawn nothing of its own accord for a while, and
    // two such pictures agree.
    QImage settled()
    {
        // The strip's film and levels are read on worker threads: a busy machine can take
        // longer than any pause in drawing, so wait for them as the strip's own stage does.
        if (QQuickItem* view = find(QStringLiteral("strip")))
            if (auto* strip = qobject_cast<Surfaces::StripController*>(view->property("controller").value<QObject*>()))
                EXPECT_TRUE(kivo::test::waitUntil(
                    [&] {
                        return strip->frames().batchesUnderWay() == 0 && strip->levels().readingsUnderWay() == 0;
                    },
                    60000));
        // The pointer rests in a corner where nothing shows a tooltip.
        mouse(QEvent::MouseMove, QPointF(2, 2), Qt::NoButton);
        QImage last;
        EXPECT_TRUE(kivo::test::waitUntil(
            [&] {
                sinceLastFrame.restart();
                if (!kivo::test::waitUntil(
                        [&] {
                            QCoreApplication::processEvents();
                            return sinceLastFrame.elapsed() >= 300;
                        },
                        kWaitMs))
                    return false;
                grabbing = true;
                const QImage now = window.grabWindow();
                grabbing = false;
                const bool same = now == last;
                last = now;
                return same;
            },
            60000));
        return last;
    }

    QString folder = kivo::test::freshFolder(QStringLiteral("editor-pane"));
    RawKivo kivo;
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<LookStore> store;
    std::unique_ptr<Surfaces::EditorModel> editor;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* pane = nullptr;
    QElapsedTimer sinceLastFrame;
    bool grabbing = false;
};

} // namespace editor_test
