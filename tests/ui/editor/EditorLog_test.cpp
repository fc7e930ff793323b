// kivo-test-needs: display
// kivo-test-timeout: 600
// The editor screen's log stays clean: opening it, giving it new sizes and running every
// one of its comings and goings (the object bar, the toast, the captions list, the voiceover card), each
// also turned back half-way, prints no QML or Qt warning, and the blurs they pass
// through build their shaders. Any warning or critical message fails the test, which
// prints it.

#include "EditorPaneStage.h"

#include "support/SteppedAnimations.h"

#include <QMutex>
#include <QMutexLocker>

#include <functional>

using namespace Surfaces;
using editor_test::EditorPaneStage;

namespace
{

const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

// Every warning, critical and fatal message while it lives, as printed.
class WarningLog
{
public:
    WarningLog()
    {
        active() = this;
        previous_ = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(previous_);
        active() = nullptr;
    }
    QStringList lines() const
    {
        QMutexLocker lock(&mutex_);
        return lines_;
    }

private:
    static WarningLog*& active()
    {
        static WarningLog* log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        WarningLog* log = active();
        if (log && type != QtDebugMsg && type != QtInfoMsg) {
            QMutexLocker lock(&log->mutex_);
            log->lines_.append(qFormatLogMessage(type, context, message));
        }
        if (log && log->previous_)
            log->previous_(type, context, message);
    }

    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QStringList lines_;
};

// Dead air, and a zoom and blurs side by side: pills that stack into more rows as the
// strip narrows, so the strip's height follows its width.
KivoEdits withPills()
{
    KivoEdits edits;
    edits.plan.skips = { SkipDecision { IdleSpan { 2.0, 4.0 }, false, 4 } };
    edits.look.deadAir = true;
    ZoomBlock zoom;
    zoom.id = QUuid::createUuid();
    zoom.start = 0.5;
    zoom.end = 1.5;
    zoom.scale = 1.8;
    edits.plan.zooms.push_back(zoom);
    for (int i = 0; i < 3; ++i) {
        MaskRegion mask;
        mask.id = QUuid::createUuid();
        mask.x = mask.y = 0.2;
        mask.w = mask.h = 0.1;
        mask.start = 1.6 + 0.5 * i;
        mask.end = 2.0 + 0.5 * i;
        edits.plan.masks.push_back(mask);
    }
    return edits;
}

} // namespace

TEST(EditorLog, TheEditorsComingsAndGoingsPrintNoWarning)
{
    WarningLog log;
    {
        const std::vector<CaptionLine> lines {
            { QStringLiteral("Hello and welcome"), 0.4, 1.8 },
            { QStringLiteral("This part was quiet"), 5.0, 5.8 },
        };
        EditorPaneStage stage(withPills(), QSize(1000, 660), {}, lines);
        ASSERT_TRUE(stage.pane);
        ASSERT_TRUE(kivo::test::waitUntil([&] { return stage.editor->captions().lines().size() == lines.size(); }));
        stage.showAt(1.0);
        stage.settled();
        // The main window opens the pane before it has its size, and a person resizes it.
        for (const QSize size : { QSize(1, 1), QSize(980, 588), QSize(1216, 708), QSize(1000, 660) }) {
            stage.window.resize(size);
            EXPECT_TRUE(kivo::test::waitUntil([&] { return stage.pane->size() == QSizeF(size); }));
            stage.window.grabWindow();
        }

        struct Transition {
            const char* name;
            std::function<void()> in;
            std::function<void()> out;
            std::function<bool()> arrived;
            std::function<bool()> gone;
        };
        const auto absent = [&](const char* name) { return [&stage, name] { return !stage.find(QString::fromLatin1(name)); }; };
        // A bar or toast at rest: its focus animation over.
        const auto focused = [&](const char* name) {
            return [&stage, name] {
                QQuickItem* item = stage.find(QString::fromLatin1(name));
                QObject* focus = item ? item->findChild<QObject*>(QStringLiteral("focus")) : nullptr;
                return focus && !focus->property("running").toBool() && focus->property("presence").toDouble() == 1;
            };
        };
        // A floating room wholly there.
        const auto present = [&](const char* name) {
            return [&stage, name] {
                QQuickItem* room = stage.find(QString::fromLatin1(name));
                return room && room->property("presence").toDouble() == 1;
            };
        };
        const Transition transitions[] {
            { "the object bar", [&] { stage.click(stage.find(QStringLiteral("zoomButton"))); },
                [&] { stage.key(Qt::Key_Escape); }, focused("objectBar"), absent("objectBar") },
            { "the toast", [&] { stage.editor->setToast(QStringLiteral("Zoom added")); },
                [&] { stage.editor->setToast(std::nullopt); }, focused("toast"), absent("toast") },
            { "the captions list", [&] { stage.click(stage.find(QStringLiteral("captionsButton"))); },
                [&] { stage.click(stage.find(QStringLiteral("captionsButton"))); }, present("captionsRoom"),
                absent("captionsList") },
            { "the voiceover card", [&] { stage.click(stage.find(QStringLiteral("voiceoverButton"))); },
                [&] { stage.editor->voiceover().cancel(); }, present("voiceoverRoom"), absent("voiceoverCard") },
        };
        for (const Transition& t : transitions) {
            SCOPED_TRACE(t.name);
            {
                // Whole, on the window's own clock, drawn as it goes.
                t.in();
                EXPECT_TRUE(kivo::test::waitUntil(t.arrived));
                t.out();
                EXPECT_TRUE(kivo::test::waitUntil(t.gone));
            }
            {
                // Turned back at every stage of its way, a frame drawn at each step.
                kivo::test::SteppedAnimations clock;
                for (int at : { 16, 60, 120, 200 }) {
                    t.in();
                    for (int ms = 0; ms < at; ms += 8) {
                        clock.step(8);
                        stage.window.grabWindow();
                    }
                    t.out();
                    for (int ms = 0; ms < at / 2; ms += 8) {
                        clock.step(8);
                        stage.window.grabWindow();
                    }
                    t.in();
                    for (int ms = 0; ms < 1500; ms += 8)
                        clock.step(8);
                    stage.window.grabWindow();
                    t.out();
                    for (int ms = 0; ms < 1500; ms += 8)
                        clock.step(8);
                    stage.window.grabWindow();
                    EXPECT_TRUE(kivo::test::waitUntil(t.gone));
                }
            }
        }
    }
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.isEmpty()) << lines.size() << " warnings, the first: "
                                 << lines.mid(0, 12).join(QLatin1Char('\n')).toStdString();
}
