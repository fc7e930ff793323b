#pragma once
// The strip in a window of its own over the fixture kivo, for the strip's view tests.

#include "edit/EditPlanJson.h"
#include "edit/KivoDocument.h"
#include "edit/LookStore.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/strip/FilmGeometry.h"
#include "ui/editor/strip/StripController.h"
#include "ui/editor/strip/qml/StripViewModule.h"

#include "support/FixtureKivo.h"
#include "support/ReferencePicture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>

namespace strip_test
{

using namespace Surfaces;

inline const QString kFolder = QStringLiteral("tests/ui/editor/strip/references");
// Where the strip stands in its window, in window (and screen) pixels.
inline constexpr int kLeft = 20;
inline constexpr int kTop = 24;
inline constexpr int kWidth = 800;
// The player seeks to whole steps of the editor's time scale.
inline constexpr double kSeekStep = 1.0 / 600;

// A recorder for a kivo that records no voiceover here.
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

// The fixture kivo (7 s) opened for editing with a dead-air stretch and a voiceover,
// a zoom and a blur, trimmed at both ends (unless `trimmed` is false) and cut into two
// clips at 3.4 s, and its strip in a window of its own.
class StripStage
{
public:
    explicit StripStage(bool deadAir = true, bool trimmed = true)
    {
        auto made = kivo::test::FixtureKivo {}.make(folder);
        EXPECT_TRUE(made.has_value());
        kivo = *made;
        KivoEdits first;
        first.plan.skips = { SkipDecision { IdleSpan { 2.4, 3.2 }, false, 4 } };
        first.look.deadAir = deadAir;
        Voiceover voice;
        voice.id = QUuid::fromString(QStringLiteral("{6F1D3A52-0C4B-4E7A-9D61-1A2B3C4D5E6F}"));
        voice.start = 4.6;
        voice.duration = 1.6;
        voice.file = Voiceover::fileName(kivo.movieURL, voice.id, QStringLiteral("caf"));
        first.voiceovers = { voice };
        auto opened = KivoDocument::open(kivo.movieURL, kivo.duration, false, [&] { return first; });
        EXPECT_EQ(opened.kind(), KivoDocument::OpenResult::Kind::opened);
        document = std::move(opened.document());
        store = std::make_unique<LookStore>(QDir(folder).filePath(QStringLiteral("looks.json")));
        model = std::make_unique<EditorModel>(*document, *store, QStringLiteral("Fixture"), QStringLiteral("Today"),
            QStringList {}, std::make_shared<NoRecorder>(), CaptionsModel::Transcriber {}, 0.4);
        if (trimmed) {
            document->setTrimIn(0.3);
            document->setTrimOut(6.7);
        }
        document->addZoom(0.9, QPointF(0.5, 0.5));
        document->addBlur(4.0);
        EXPECT_EQ(document->splitClip(3.4).kind(), KivoDocument::SplitResult::Kind::split);
        QFuture<void> loading = model->player().load();
        EXPECT_TRUE(kivo::test::waitUntil([&] { return loading.isFinished(); }, kivo::test::kEventCeiling));

        StripViewModule::prepare(engine);
        window.setFlags(Qt::FramelessWindowHint);
        window.setColor(QColor(31, 31, 34));
        window.resize(kWidth + 2 * kLeft, 164);
        window.setPosition(0, 0);
        QQmlComponent component(&engine, StripViewModule::url());
        QObject* object = component.createWithInitialProperties(
            { { QStringLiteral("editor"), QVariant::fromValue(static_cast<QObject*>(model.get())) } });
        view = qobject_cast<QQuickItem*>(object);
        EXPECT_TRUE(view) << component.errorString().toStdString();
        if (view) {
            view->setParentItem(window.contentItem());
            view->setParent(window.contentItem());
            view->setPosition(QPointF(kLeft, kTop));
            view->setWidth(kWidth);
            strip = qobject_cast<StripController*>(view->property("controller").value<QObject*>());
        }
        window.show();
        EXPECT_TRUE(kivo::test::waitUntil([&] { return window.isExposed(); }, kivo::test::kEventCeiling));
        QObject::connect(&window, &QQuickWindow::afterAnimating, &window, [this] {
            if (!grabbing)
                sinceLastFrame.restart();
        });
        sinceLastFrame.start();
        EXPECT_TRUE(strip);
    }

    ~StripStage()
    {
        if (model)
            model->player().pause();
        delete view;
    }

    // The picture once the thumbnails and levels are in and the window has settled.
    QImage settled()
    {
        EXPECT_TRUE(kivo::test::waitUntil(
            [&] { return strip->frames().batchesUnderWay() == 0 && strip->levels().readingsUnderWay() == 0; }, 60000));
        QImage last;
        EXPECT_TRUE(kivo::test::waitUntil(
            [&] {
                sinceLastFrame.restart();
                if (!kivo::test::waitUntil(
                        [&] {
                            QCoreApplication::processEvents();
                            return sinceLastFrame.elapsed() >= 200;
                        },
                        15000))
                    return false;
                grabbing = true;
                const QImage now = window.grabWindow();
                grabbing = false;
                const bool same = now == last;
                last = now;
                return same;
            },
            kivo::test::kEventCeiling));
        return last;
    }

    // Real pointer input at strip coordinates.
    void xdo(const QStringList& args)
    {
        static const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        ASSERT_FALSE(xdotool.isEmpty());
        EXPECT_EQ(kivo::test::runProgram(xdotool, args), 0);
        // Let the window take what the server sent.
        QElapsedTimer t;
        t.start();
        kivo::test::waitUntil([&] { return t.elapsed() >= 60; }, 1000);
    }
    static QString n(double v) { return QString::number(int(std::lround(v))); }
    void moveTo(double x, double y) { xdo({ QStringLiteral("mousemove"), n(kLeft + x), n(kTop + y) }); }
    void down() { xdo({ QStringLiteral("mousedown"), QStringLiteral("1") }); }
    void up() { xdo({ QStringLiteral("mouseup"), QStringLiteral("1") }); }
    void click(double x, double y)
    {
        moveTo(x, y);
        down();
        up();
    }
    // A drag in steps, so the strip sees the press become a drag and then follow.
    void drag(QPointF from, QPointF to, int steps = 6)
    {
        moveTo(from.x(), from.y());
        down();
        for (int i = 1; i <= steps; ++i) {
            const QPointF at = from + (to - from) * (double(i) / steps);
            moveTo(at.x(), at.y());
        }
        up();
    }

    // The first x from `from` on where the rail's top row is empty for `room` points.
    double emptyRailX(double from, double room = 44) const
    {
        for (double x = from; x + room < kWidth; x += 2) {
            bool empty = true;
            for (double at = x - 2; at <= x + room && empty; at += 1)
                empty = !RailPills::hit(strip->pills(), QPointF(at, 8));
            if (empty)
                return x;
        }
        ADD_FAILURE() << "no empty rail";
        return 0;
    }

    double filmMiddle() const { return strip->filmY() + 23; }
    StripLayout::Span clipSpan(int index) const { return strip->layout().clipSpans().at(size_t(index)); }
    std::vector<QUuid> order() const
    {
        std::vector<QUuid> ids;
        for (const KivoClip& c : document->edits().plan.resolvedClips(document->duration()))
            ids.push_back(c.id);
        return ids;
    }
    // The preview plays the document's edits.
    bool previewFollows() const { return model->player().edits() == document->edits(); }

    QString folder = kivo::test::freshFolder(QStringLiteral("strip"));
    RawKivo kivo;
    std::unique_ptr<KivoDocument> document;
    std::unique_ptr<LookStore> store;
    std::unique_ptr<EditorModel> model;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem* view = nullptr;
    StripController* strip = nullptr;
    QElapsedTimer sinceLastFrame;
    bool grabbing = false;
};

} // namespace strip_test
