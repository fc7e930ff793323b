// kivo-test-needs: display
// The kit's controls driven in a real Qt Quick window: what a press asks for, what a
// control shows by itself and what it leaves to its owner, and the sizes the controls
// take from their tokens.

#include "design/Kivo4TextMetrics.h"
#include "design/KivoDesignBridge.h"
#include "design/qml/KivoDesignModule.h"
#include "design/PrototypeSpring.h"
#include "support/SteppedAnimations.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

using kivo::test::kEventCeiling;

namespace
{

const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

// Waits until `done` holds, pumping events; false after a generous limit.
bool waitFor(const std::function<bool()>& done)
{
    return kivo::test::waitUntil(done, kEventCeiling);
}

class Controls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KivoDesignModule::prepare(engine);
        window.resize(400, 200);
        window.show();
        ASSERT_TRUE(waitFor([&] { return window.isExposed(); }));
    }

    // `qml` placed in the window; its root item.
    QQuickItem* load(const QString& qml)
    {
        QQmlComponent component(&engine);
        component.setData(("import QtQuick\nimport Kivo.Design\n" + qml).toUtf8(),
            QUrl::fromLocalFile(QDir::tempPath() + "/Control.qml"));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        object.reset(component.create());
        auto* item = qobject_cast<QQuickItem*>(object.get());
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (item) {
            item->setParentItem(window.contentItem());
            item->setPosition(QPointF(20, 20));
        }
        QCoreApplication::processEvents();
        return item;
    }

    // At `where` in the item, its middle when none.
    void mouse(QEvent::Type type, QQuickItem* item, Qt::MouseButtons buttons = Qt::NoButton,
        std::optional<QPointF> where = std::nullopt)
    {
        const QPointF at = item->mapToScene(where.value_or(QPointF(item->width() / 2, item->height() / 2)));
        QMouseEvent event(type, at, at, window.mapToGlobal(at),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }

    void click(QQuickItem* item, std::optional<QPointF> where = std::nullopt)
    {
        mouse(QEvent::MouseMove, item, Qt::NoButton, where);
        mouse(QEvent::MouseButtonPress, item, Qt::LeftButton, where);
        mouse(QEvent::MouseButtonRelease, item, Qt::NoButton, where);
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> object;
};

} // namespace

TEST_F(Controls, SwitchAsksAndTheOwnerDecides)
{
    // An owner that does nothing with the request: the switch keeps its state, and was
    // still asked for the opposite one.
    QQuickItem* lone = load("Kivo4Switch { property var asked: []; title: \"Camera\"; onSetTo: v => asked.push(v) }");
    ASSERT_TRUE(lone);
    click(lone);
    EXPECT_EQ(lone->property("asked").toList(), QVariantList { true });
    EXPECT_FALSE(lone->property("isOn").toBool());

    // An owner that passes the value back in: the switch follows.
    QQuickItem* owned = load("Item { width: 38; height: 22; property bool cameraOn: false;"
                             " Kivo4Switch { objectName: \"switch\"; isOn: parent.cameraOn;"
                             "   onSetTo: v => parent.cameraOn = v } }");
    QQuickItem* sw = owned->findChild<QQuickItem*>("switch");
    ASSERT_TRUE(sw);
    click(sw);
    EXPECT_TRUE(sw->property("isOn").toBool());
    click(sw);
    EXPECT_FALSE(owned->property("cameraOn").toBool());

    // The proto switch calls its action and changes only when its owner flips.
    QQuickItem* proto = load("ProtoSwitch { property int actions: 0; label: \"Mic\"; onAction: actions++ }");
    click(proto);
    click(proto);
    EXPECT_EQ(proto->property("actions").toInt(), 2);
    EXPECT_FALSE(proto->property("isOn").toBool());

    // The parts' switch reads "On" or "Off".
    QQuickItem* parts = load("Kivo4PartsSwitch { label: \"Zoom\"; isOn: true }");
    EXPECT_EQ(parts->property("implicitWidth").toDouble(), 38);
    EXPECT_EQ(parts->property("implicitHeight").toDouble(), 22);
}

TEST_F(Controls, SwitchGeometry)
{
    const struct {
        const char* qml;
        double width, height, knob, knobX;
    } table[] = {
        { "Kivo4Switch { small: true; isOn: true }", 32, 19, 15, 15 },
        { "Kivo4Switch { isOn: false }", 38, 22, 18, 2 },
        { "Kivo4PartsSwitch { isOn: true }", 38, 22, 18, 18 },
    };
    for (const auto& row : table) {
        QQuickItem* sw = load(row.qml);
        ASSERT_TRUE(sw);
        EXPECT_EQ(sw->implicitWidth(), row.width) << row.qml;
        EXPECT_EQ(sw->implicitHeight(), row.height) << row.qml;
        QQuickItem* knob = nullptr;
        for (QQuickItem* child : sw->childItems())
            if (QString(child->metaObject()->className()).startsWith("Kivo4ShadowRect"))
                knob = child;
        ASSERT_TRUE(knob) << row.qml;
        EXPECT_EQ(knob->width(), row.knob) << row.qml;
        EXPECT_EQ(knob->x(), row.knobX) << row.qml;
        EXPECT_EQ(knob->y(), 2) << row.qml;
    }
}

TEST_F(Controls, ButtonSizesAndPress)
{
    const struct {
        const char* qml;
        double height, corner, padding;
    } table[] = {
        { "Kivo4Button { text: \"Go\"; heightOverride: 42 }", 42, 21, 14 },
        { "Kivo4Button { text: \"Go\"; heightOverride: 42; cornerOverride: 13; paddingOverride: 16 }", 42, 13, 16 },
        { "Kivo4Button { text: \"Go\"; size: \"big\" }", 40, 12, 22 },
        { "Kivo4Button { text: \"Go\"; size: \"small\" }", 26, 13, 11 },
        { "ProtoButton { text: \"Go\"; size: \"big\" }", 40, 12, 22 },
        { "ProtoButton { text: \"Go\" }", 30, 15, 14 },
    };
    for (const auto& row : table) {
        QQuickItem* b = load(row.qml);
        ASSERT_TRUE(b);
        EXPECT_EQ(b->implicitHeight(), row.height) << row.qml;
        EXPECT_EQ(b->property("corner").toDouble(), row.corner) << row.qml;
        EXPECT_EQ(b->property("padding").toDouble(), row.padding) << row.qml;
    }

    // Pressed, a button springs to 0.95 and back; a disabled one stays at 1, at 35 %.
    QQuickItem* b
        = load("Kivo4Button { property int clicks: 0; text: \"Record\"; kind: \"stop\"; onClicked: clicks++ }");
    mouse(QEvent::MouseMove, b);
    EXPECT_TRUE(b->property("hovered").toBool());
    mouse(QEvent::MouseButtonPress, b, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return b->scale() == 0.95; }));
    mouse(QEvent::MouseButtonRelease, b);
    EXPECT_TRUE(waitFor([&] { return b->scale() == 1.0; }));
    EXPECT_EQ(b->property("clicks").toInt(), 1);

    QQuickItem* off
        = load("ProtoButton { property int clicks: 0; text: \"Record\"; enabled: false; onClicked: clicks++ }");
    click(off);
    EXPECT_EQ(off->property("clicks").toInt(), 0);
    EXPECT_EQ(off->scale(), 1.0);
    EXPECT_EQ(off->opacity(), 0.35);
    EXPECT_FALSE(off->property("down").toBool());
}

TEST_F(Controls, AProtoButtonIsHitOnlyInsideItsRoundedFill)
{
    // A regular pill, 30 high with corners of 15, and a big button with corners of 12.
    for (const char* size : { "regular", "big" }) {
        SCOPED_TRACE(size);
        QQuickItem* b = load(QStringLiteral("ProtoButton { property int clicks: 0; text: \"Record a long take\"; "
                                            "size: \"%1\"; onClicked: clicks++ }")
                                 .arg(QLatin1String(size)));
        ASSERT_TRUE(b);
        const double w = b->width();
        const double h = b->height();
        const double r = b->property("corner").toDouble();
        // Just outside the rounding of each corner, then just inside it.
        const double out = r * (1 - 1 / std::sqrt(2.0)) - 1;
        const double in = r * (1 - 1 / std::sqrt(2.0)) + 1;
        for (const QPointF corner :
            { QPointF(out, out), QPointF(w - out, out), QPointF(out, h - out), QPointF(w - out, h - out) }) {
            click(b, corner);
            EXPECT_FALSE(b->property("hovered").toBool()) << corner.x() << ", " << corner.y();
        }
        EXPECT_EQ(b->property("clicks").toInt(), 0);
        for (const QPointF inside : { QPointF(in, in), QPointF(w - in, h - in), QPointF(w / 2, 1), QPointF(1, h / 2) })
            click(b, inside);
        EXPECT_EQ(b->property("clicks").toInt(), 4);
    }
}

TEST_F(Controls, SegmentedPickersReportAndLeaveTheSelection)
{
    QQuickItem* picker = load("Kivo4Segmented { property var chosen: []; items: [\"Display\", \"Window\"];"
                              " selected: \"Display\"; onChoose: item => chosen.push(item) }");
    ASSERT_TRUE(picker);
    QQuickItem* row = picker->childItems().at(1);
    ASSERT_EQ(row->childItems().size(), 3); // two segments and the repeater
    click(row->childItems().at(1));
    EXPECT_EQ(picker->property("chosen").toList(), QVariantList { "Window" });
    EXPECT_EQ(picker->property("selected").toString(), "Display");
    EXPECT_EQ(row->childItems().at(0)->height(), 26);

    QQuickItem* proto = load("ProtoSegment { property var picked: []; small: true; selection: 2;"
                             " options: [{value: 1, title: \"A\"}, {value: 2, title: \"B\"}, {value: 2, title: \"C\"}];"
                             " onPick: v => picked.push(v) }");
    QQuickItem* protoRow = proto->childItems().at(1);
    EXPECT_FALSE(protoRow->childItems().at(0)->property("selected").toBool());
    EXPECT_TRUE(protoRow->childItems().at(1)->property("selected").toBool());
    EXPECT_TRUE(protoRow->childItems().at(2)->property("selected").toBool()); // equal values both show
    EXPECT_EQ(protoRow->childItems().at(0)->height(), 22);
    click(protoRow->childItems().at(0));
    EXPECT_EQ(proto->property("picked").toList(), QVariantList { 1 });
}

TEST_F(Controls, TextSpinnerAndLineSnap)
{
    QQuickItem* text = load("Kivo4Text { text: \"<b>x</b>\"; role: Kivo4Style.text.menuBarLive }");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("textFormat").toInt(), 0); // Text.PlainText
    EXPECT_EQ(text->property("text").toString(), "<b>x</b>");

    // One line of body text (13 pixels, factor 1.35) is spaced 1.95 pixels beyond the
    // font's own line; a role at factor 1 keeps the font's line.
    QQuickItem* body = load("Kivo4Text { text: \"Hg\" }");
    EXPECT_NEAR(
        body->implicitHeight(), Kivo4TextMetrics::lineHeight(Surfaces::Kivo4Style::Typography::body()) + 1.95, 0.5);
    QQuickItem* button = load("Kivo4Text { text: \"Hg\"; role: Kivo4Style.text.button }");
    EXPECT_NEAR(
        button->implicitHeight(), Kivo4TextMetrics::lineHeight(Surfaces::Kivo4Style::Typography::button()), 0.5);

    QQuickItem* paragraph
        = load("ProtoParagraph { width: 120; text: \"one two three four five six seven eight nine\" }");
    const double lines = paragraph->property("lineCount").toDouble();
    EXPECT_GE(lines, 2);
    EXPECT_NEAR(paragraph->implicitHeight(), lines * 17.55, 0.01);

    QQuickItem* spinner = load("Kivo4Spinner { size: 16 }");
    EXPECT_TRUE(spinner->property("turning").toBool());
    EXPECT_EQ(spinner->implicitWidth(), 16);
    const double before = spinner->property("spin").toDouble();
    EXPECT_TRUE(waitFor([&] { return spinner->property("spin").toDouble() != before; }));

    // 36.4 measured against lines of 18: reported as 36, the text 0.2 higher.
    QQuickItem* snap = load("ProtoLineSnap { line: 18; Item { implicitHeight: 36.4; implicitWidth: 50 } }");
    EXPECT_NEAR(snap->implicitHeight(), 36, 1e-9);
    EXPECT_NEAR(snap->property("slack").toDouble(), 0.4, 1e-9);
    QQuickItem* kept = load("ProtoLineSnap { line: 18; Item { implicitHeight: 37.2 } }");
    EXPECT_NEAR(kept->implicitHeight(), 37.2, 1e-9);
}

// A window's root makes its bridge in QML, following the app's theme store.
TEST_F(Controls, ABridgeMadeInQmlFollowsTheAppsTheme)
{
    QQuickItem* root = load("Item { property KivoDesignBridge design: KivoDesignBridge {} }");
    ASSERT_TRUE(root);
    auto* bridge = root->property("design").value<KivoDesignBridge*>();
    ASSERT_TRUE(bridge);
    QVariantMap look;
    ASSERT_TRUE(QMetaObject::invokeMethod(bridge, "surface", Q_RETURN_ARG(QVariantMap, look), Q_ARG(QString, "card")));
    EXPECT_EQ(look.value("radius").toDouble(), 10); // the default theme, stageBlack
    EXPECT_TRUE(look.contains("border"));
}

// A view that animates on one of the kit's springs or curves moves as the spring does:
// the curve reaches QML's easing in the form it reads, never dropped for a linear one.
TEST_F(Controls, AnimationsOnTheKitsSpringsAndCurvesFollowThem)
{
    using namespace Surfaces;
    struct Case {
        const char* name;
        std::function<double(double)> eased;
    };
    const Case cases[] {
        { "sheet", [](double p) { return PrototypeSpring::sheet().eased(p); } },
        { "bounce", [](double p) { return PrototypeSpring::bounce().eased(p); } },
        { "snap", [](double p) { return PrototypeSpring::snap().eased(p); } },
        { "switchKnob",
            [](double p) {
                const TimingCurve& c = PrototypeSpring::switchKnob();
                QEasingCurve curve(QEasingCurve::BezierSpline);
                curve.addCubicBezierSegment(c.c1, c.c2, QPointF(1, 1));
                return curve.valueForProgress(p);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* item = load(QStringLiteral("Item {\n"
                                               "    property real v: 0\n"
                                               "    readonly property int duration: PrototypeSpring.%1.duration\n"
                                               "    NumberAnimation on v {\n"
                                               "        id: run; running: false; from: 0; to: 1\n"
                                               "        duration: PrototypeSpring.%1.duration\n"
                                               "        easing.type: Easing.BezierSpline\n"
                                               "        easing.bezierCurve: PrototypeSpring.%1.bezierCurve\n"
                                               "    }\n"
                                               "    function go() { run.start() }\n"
                                               "}")
                                    .arg(QString::fromLatin1(c.name)));
        ASSERT_TRUE(item);
        const int duration = item->property("duration").toInt();
        ASSERT_GT(duration, 0);
        kivo::test::SteppedAnimations clock;
        QMetaObject::invokeMethod(item, "go");
        for (const double part : { 0.2, 0.4, 0.6 }) {
            clock.step(int(std::lround(duration * 0.2)));
            EXPECT_NEAR(item->property("v").toDouble(), c.eased(part), 0.02) << part;
        }
    }
}
