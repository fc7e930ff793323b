// kivo-test-needs: display
// The kit's controls drawn in a real Qt Quick window (Xvfb, Mesa's software OpenGL) in
// each state, all icons and the portrait, compared with tests/design/references.
// scripts/design-references redraws them after an intended change; look at each one
// before committing it.

#include "design/Kivo4Icon.h"
#include "design/qml/KivoDesignModule.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using kivo::test::kEventCeiling;

namespace
{

// Software OpenGL through Mesa, set before the application object exists.
const bool kSoftwareGL = [] {
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RHI_BACKEND", "opengl");
    qputenv("QSG_RENDER_LOOP", "basic");
    return true;
}();

const QString kFolder = QStringLiteral("tests/design/references");

enum class State { off, on, hover, pressed, disabled };

const char* stateName(State s)
{
    switch (s) {
    case State::off:
        return "off";
    case State::on:
        return "on";
    case State::hover:
        return "hover";
    case State::pressed:
        return "pressed";
    case State::disabled:
        return "disabled";
    }
    return "";
}

class Stage
{
public:
    explicit Stage(QSize cell)
        : cell_(cell)
    {
        KivoDesignModule::prepare(engine_);
        window_.setColor(QColor(0x1F, 0x1F, 0x22));
        window_.setFlags(Qt::FramelessWindowHint);
        window_.resize(cell);
        window_.setPosition(0, 0);
        window_.show();
        sinceLastFrame_.start();
        QObject::connect(&window_, &QQuickWindow::afterAnimating, &window_, [this] {
            if (!grabbing_)
                sinceLastFrame_.restart();
        });
    }

    // Waits until `done` holds, pumping events; false after a generous limit.
    static bool waitFor(const std::function<bool()>& done) { return kivo::test::waitUntil(done, kEventCeiling); }

    // While anything animates, the window draws frame after frame; once it has drawn
    // nothing of its own accord for a while, the picture has settled. After input, two
    // such pictures must agree, in case the frames stalled on a loaded machine.
    QImage settled(bool confirm = false)
    {
        QImage last;
        EXPECT_TRUE(waitFor([&] {
            sinceLastFrame_.restart();
            if (!waitFor([&] {
                    QCoreApplication::processEvents();
                    return sinceLastFrame_.elapsed() >= kQuietMs;
                }))
                return false;
            grabbing_ = true;
            const QImage now = window_.grabWindow();
            grabbing_ = false;
            const bool done = !confirm || now == last;
            last = now;
            return done;
        }));
        return last;
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, at, at, window_.mapToGlobal(at),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window_, &event);
    }

    // One control of `qml` with `properties`, in `state`, cropped to the cell.
    QImage draw(const QString& qml, QVariantMap properties, State state)
    {
        if (state == State::on)
            properties.insert("isOn", true);
        if (state == State::disabled)
            properties.insert("enabled", false);
        QQmlComponent component(&engine_);
        component.setData(("import QtQuick\nimport Kivo.Design\n" + qml).toUtf8(),
            QUrl::fromLocalFile(QDir::tempPath() + "/Cell.qml"));
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return {};
        }
        std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
        auto* item = qobject_cast<QQuickItem*>(object.get());
        EXPECT_TRUE(item) << component.errorString().toStdString();
        if (!item)
            return {};
        item->setParentItem(window_.contentItem());
        item->setPosition(QPointF(12, (cell_.height() - item->height()) / 2).toPoint());
        QCoreApplication::processEvents();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        if (state == State::hover || state == State::pressed)
            mouse(QEvent::MouseMove, centre, Qt::NoButton);
        if (state == State::pressed) {
            mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton);
            // A pressed button springs to its press scale (a pop-up to 0.95).
            const QVariant pressScale = item->property("pressScale");
            const bool popUp = QString(item->metaObject()->className()).startsWith("Kivo4PopUpButton");
            if (pressScale.isValid() || popUp) {
                const double target = pressScale.isValid() ? pressScale.toDouble() : 0.95;
                EXPECT_TRUE(waitFor([&] { return std::abs(item->scale() - target) < 1e-9; })) << qml.toStdString();
            }
        }
        const QImage picture = settled(state == State::hover || state == State::pressed);
        if (state == State::pressed)
            mouse(QEvent::MouseButtonRelease, centre, Qt::NoButton);
        if (state == State::hover || state == State::pressed)
            mouse(QEvent::MouseMove, QPointF(cell_.width() - 1, cell_.height() - 1), Qt::NoButton);
        object.reset();
        return picture;
    }

    QQmlEngine& engine() { return engine_; }
    QQuickWindow& window() { return window_; }

private:
    QSize cell_;
    QQmlEngine engine_;
    QQuickWindow window_;
    QElapsedTimer sinceLastFrame_;
    bool grabbing_ = false;
    // Frames come every 16 ms or so while something moves; this much quiet means rest.
    static constexpr int kQuietMs = 150;
};

struct Row {
    QString qml;
    QVariantMap properties;
};

// A sheet: one row per variant, one column per state, in the window's ground colour.
QImage sheet(QSize cell, const std::vector<Row>& rows, const std::vector<State>& states)
{
    Stage stage(cell);
    EXPECT_TRUE(Stage::waitFor([&] { return stage.window().isExposed(); }));
    QImage out(cell.width() * int(states.size()), cell.height() * int(rows.size()), QImage::Format_ARGB32);
    out.fill(Qt::black);
    QPainter p(&out);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t s = 0; s < states.size(); ++s) {
            const QImage cellPicture = stage.draw(rows[r].qml, rows[r].properties, states[s]);
            EXPECT_FALSE(cellPicture.isNull()) << rows[r].qml.toStdString() << " " << stateName(states[s]);
            p.drawImage(QPoint(cell.width() * int(s), cell.height() * int(r)), cellPicture, QRect(QPoint(0, 0), cell));
        }
    return out;
}

const std::vector<State> kAllStates { State::off, State::on, State::hover, State::pressed, State::disabled };
const std::vector<State> kButtonStates { State::off, State::hover, State::pressed, State::disabled };

} // namespace

TEST(DesignPictures, Switches)
{
    const std::vector<Row> rows {
        { "Kivo4Switch { title: \"Camera\" }", {} },
        { "Kivo4Switch { title: \"Camera\"; small: true }", {} },
        { "Kivo4PartsSwitch { label: \"Zoom\" }", {} },
        { "Kivo4PartsSwitch { label: \"Zoom\"; small: true }", {} },
        { "ProtoSwitch { label: \"Microphone\" }", {} },
    };
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "switches", sheet(QSize(64, 36), rows, kAllStates)));
}

TEST(DesignPictures, Buttons)
{
    std::vector<Row> rows;
    for (const char* size : { "regular", "small", "big" })
        for (const char* kind : { "plain", "primary", "stop", "ghost" })
            rows.push_back(
                { QString("Kivo4Button { text: \"Record 0123\"; kind: \"%1\"; size: \"%2\" }").arg(kind, size), {} });
    rows.push_back({ "Kivo4Button { text: \"Stop\"; glyph: \"stopSq\"; kind: \"stop\"; heightOverride: 42; "
                     "cornerOverride: 13; paddingOverride: 16 }",
        {} });
    rows.push_back({ "Kivo4Button { text: \"Share\"; glyph: \"share\"; kind: \"primary\"; heightOverride: 42 }", {} });
    for (const char* kind : { "plain", "primary", "rec", "ghost" })
        rows.push_back({ QString("ProtoButton { text: \"Continue\"; kind: \"%1\" }").arg(kind), {} });
    rows.push_back(
        { "ProtoButton { text: \"Record your first kivo\"; kind: \"rec\"; size: \"big\"; pressScale: 0.96 }", {} });
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "buttons", sheet(QSize(200, 50), rows, kButtonStates)));
}

TEST(DesignPictures, SegmentedPopUpAndSpinner)
{
    const QString picker = "Kivo4Segmented { items: [\"Display\", \"Window\", \"Area\"]; selected: %1 }";
    const QString proto = "ProtoSegment { small: true; label: \"Quality\"; options: [{value: 1, title: \"Small\"}, "
                          "{value: 2, title: \"Full HD\"}, {value: 2, title: \"Same\"}]; selection: %1 }";
    // Off shows no selected segment; on, hover, pressed and disabled show one.
    const std::vector<Row> rows {
        { picker.arg("\"Window\""), {} },
        { proto.arg("2"), {} },
    };
    QImage pickers = sheet(QSize(220, 40), rows, { State::hover, State::pressed, State::disabled });
    const QImage unselected
        = sheet(QSize(220, 40), { { picker.arg("\"Other\""), {} }, { proto.arg("7"), {} } }, { State::off });

    const QImage popUps = sheet(QSize(120, 40), { { "Kivo4PopUpButton { text: \"Videos\" }", {} } }, kButtonStates);
    const QImage spinners = sheet(QSize(60, 40),
        { { "Kivo4Spinner { size: 16; Component.onCompleted: { turning = false; spin = 0 } }", {} },
            { "Kivo4Spinner { size: 24; Component.onCompleted: { turning = false; spin = 0 } }", {} } },
        { State::off });

    QImage all(std::max({ pickers.width() + unselected.width(), popUps.width(), spinners.width() }),
        pickers.height() + popUps.height() + spinners.height(), QImage::Format_ARGB32);
    all.fill(Qt::black);
    QPainter p(&all);
    p.drawImage(0, 0, unselected);
    p.drawImage(unselected.width(), 0, pickers);
    p.drawImage(0, pickers.height(), popUps);
    p.drawImage(0, pickers.height() + popUps.height(), spinners);
    p.end();
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "segmented-popup-spinner", all));
}

TEST(DesignPictures, KitPieces)
{
    const std::vector<Row> rows {
        { "Kivo4Text { text: \"<b>Not bold</b> &amp; 0123456789\" }", {} },
        { "Kivo4Text { text: \"28 MB\"; role: Kivo4Style.text.shareSize }", {} },
        { "ProtoParagraph { width: 200; text: \"Kivo records the screen, then trims, zooms and dresses it.\" }", {} },
        // A window ground, and the behind-window fill over coloured bars.
        { "Item { width: 220; height: 60; ProtoWindowBackground { width: 100; height: 60; ground: "
          "Kivo4Style.palette.sheet }"
          " Row { x: 110; Repeater { model: [\"#FF453A\", \"#FFD60A\", \"#30D158\", \"#0A84FF\"];"
          "   Rectangle { required property string modelData; width: 27; height: 60; color: modelData } } }"
          " BehindWindowBlur { x: 110; y: 15; width: 108; height: 30 } }",
            {} },
    };
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "kit-pieces", sheet(QSize(240, 72), rows, { State::off })));
}

TEST(DesignPictures, IconsPortraitAndArt)
{
    QString grid = "Grid { columns: 12; spacing: 8; Repeater { model: [";
    for (Surfaces::Kivo4Icon::Glyph g : Surfaces::Kivo4Icon::allCases())
        grid += "\"" + Surfaces::Kivo4Icon::rawValue(g) + "\",";
    grid += "]; delegate: Kivo4Icon { required property string modelData; glyph: modelData; size: 28; stroke: 1.6;"
            " color: Kivo4Style.palette.ink } } }";
    const QImage icons = sheet(QSize(12 * 36 + 24, 4 * 36 + 8), { { grid, {} } }, { State::off });
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "icons", icons));

    const QImage small = sheet(QSize(12 * 20 + 24, 4 * 20 + 8),
        { { QString(grid).replace("size: 28", "size: 16").replace("spacing: 8", "spacing: 4"), {} } }, { State::off });
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "icons-small", small));

    const QImage faces = sheet(QSize(420, 150),
        { { "Row { spacing: 12; Kivo4Face { width: 120; height: 120 } Kivo4Face { width: 60; height: 120 }"
            " Kivo4IconArt { size: 100 } Kivo4IconArt { size: 50 } }",
            {} } },
        { State::off });
    EXPECT_TRUE(kivo::test::matchesReference(kFolder, "portrait-and-art", faces));
}
