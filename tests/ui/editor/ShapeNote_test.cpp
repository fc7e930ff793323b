// kivo-test-needs: display
// The shape picker's note is set as a paragraph in its role: each line the rendered
// height of the role's font, the rest of the role's pitch between lines and split above
// the first and below the last, so a long note takes whole lines and is never cut.

#include "design/Kivo4Style.h"
#include "design/Kivo4TextMetrics.h"
#include "ui/editor/qml/EditorPaneModule.h"

#include "support/TestSupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

TEST(ShapeNote, IsAParagraphOfTheRolesRenderedLines)
{
    QQmlEngine engine;
    Surfaces::EditorPaneModule::prepare(engine);
    const auto& role = Surfaces::Kivo4Style::Typography::lookNote();
    const double rendered = Kivo4TextMetrics::lineHeight(role);
    ASSERT_GT(rendered, 0);
    const double gap = std::max(0.0, role.linePixels() - rendered);

    struct Case {
        const char* note;
        int lines;
    };
    const Case cases[] = {
        { "For YouTube and most screens.", 1 },
        { "For Shorts, Reels and TikTok: the picture stands upright and the look follows it, so a long note "
          "runs over more than one line of the narrow panel.",
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        QQmlComponent component(&engine);
        component.setData(QByteArrayLiteral("import QtQuick\nimport Kivo.Editor\n"
                                            "ShapePicker { width: 240; panel: QtObject {"
                                            " property var shapes: []; property var note: ({ glyph: \"info\","
                                            " stroke: 2, text: \"")
                + QByteArray(c.note) + QByteArrayLiteral("\" }) } }"),
            QUrl());
        std::unique_ptr<QObject> picker(component.create());
        ASSERT_TRUE(picker) << component.errorString().toStdString();
        auto* text = picker->findChild<QQuickItem*>(QStringLiteral("shapeNoteText"));
        ASSERT_TRUE(text);
        const int lines = text->property("lineCount").toInt();
        if (c.lines > 0)
            EXPECT_EQ(lines, c.lines);
        else
            EXPECT_GT(lines, 1);
        EXPECT_DOUBLE_EQ(text->property("lineHeight").toDouble(), rendered + gap);
        EXPECT_DOUBLE_EQ(text->y(), 7 + 1.5 + gap / 2); // under the note row's padding
        EXPECT_NEAR(text->implicitHeight(), lines * (rendered + gap), 0.01);
        EXPECT_FALSE(text->property("truncated").toBool());
    }
}
