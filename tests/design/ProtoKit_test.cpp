// The proto kit's measures: line snapping, exact-height paragraphs, the placer's no-op
// and the text metrics cache.

#include "design/Kivo4TextMetrics.h"
#include "design/ProtoLineSnap.h"
#include "design/ProtoParagraph.h"
#include "design/TrafficLightPlacer.h"

#include <QFontMetricsF>
#include <QWindow>

#include <gtest/gtest.h>

#include <limits>

using namespace Surfaces;

TEST(ProtoLineSnap, Slack)
{
    const struct {
        double measured, line, spacing, reported;
    } table[] = {
        { 36.4, 18, 0, 36 },
        { 37.2, 18, 0, 37.2 },
        { 36.0005, 18, 0, 36.0005 },
        { 42.5, 18, 6, 42 },
        { 10, 18, 6, 10 },
        { 18.9, 18, 0, 18 },
        { 20, 0, 0, 20 },
        { 20, -4, 0, 20 },
        { 0, 18, 0, 0 },
        { -3, 18, 0, -3 },
        { std::numeric_limits<double>::quiet_NaN(), 18, 0, std::numeric_limits<double>::quiet_NaN() },
    };
    for (const auto& row : table) {
        const ProtoLineSnap snap { row.line, row.spacing };
        if (std::isnan(row.reported)) {
            EXPECT_EQ(ProtoLineSnap::slack(row.measured, row.line, row.spacing), 0);
            continue;
        }
        EXPECT_NEAR(snap.snappedHeight(row.measured), row.reported, 1e-9) << row.measured;
    }
    EXPECT_NEAR((ProtoLineSnap { 18, 0 }).textOffset(36.4), -0.2, 1e-9);
}

TEST(ProtoParagraph, ExactLineHeights)
{
    const auto& body = Kivo4Style::Typography::body();
    const auto a = ProtoParagraph::attributed("Hello", body, Qt::white);
    EXPECT_NEAR(a.lineHeight, 17.55, 1e-9);
    EXPECT_EQ(a.kern, 0);
    const QFontMetricsF m(a.font);
    EXPECT_NEAR(a.baselineOffset, (17.55 - (m.ascent() + m.descent())) / 2, 1e-9);
    EXPECT_NEAR(ProtoParagraph::attributed("x", Kivo4Style::Typography::firstRunTitle(), Qt::white).kern, -0.56, 1e-9);

    const QString text = QStringLiteral("Kivo records your screen and edits it for you");
    const QSizeF natural = ProtoParagraph::sizeThatFits(text, body, std::nullopt);
    EXPECT_NEAR(natural.height(), 17.55, 1e-9); // one line when nothing limits it
    EXPECT_EQ(natural.width(), std::ceil(natural.width()));
    const QSizeF narrow = ProtoParagraph::sizeThatFits(text, body, 120);
    EXPECT_EQ(narrow.width(), 120);
    EXPECT_GE(narrow.height(), 3 * 17.55 - 1e-9);
    EXPECT_NEAR(std::fmod(narrow.height(), 17.55), 0, 1e-6);
    EXPECT_NEAR(ProtoParagraph::sizeThatFits("one\ntwo", body, std::nullopt).height(), 2 * 17.55, 1e-9);
    EXPECT_EQ(ProtoParagraph::sizeThatFits("", body, 0).width(), 1);
}

TEST(TrafficLightPlacer, LeavesADecoratedWindowAlone)
{
    QWindow window;
    window.setGeometry(100, 120, 400, 300);
    const QRect before = window.geometry();
    const Qt::WindowFlags flags = window.flags();
    TrafficLightPlacer placer({ 14, 16 });
    placer.apply(&window);
    placer.apply(nullptr);
    EXPECT_EQ(window.geometry(), before);
    EXPECT_EQ(window.flags(), flags);
    EXPECT_EQ(placer.origin(), QPointF(14, 16));
}

TEST(Kivo4TextMetrics, MeasuresOncePerKey)
{
    using Kivo4Style::FontWeight;
    using Kivo4Style::TextRole;
    int measured = 0;
    auto zero = [&](const QFont&) {
        ++measured;
        return 0.0;
    };
    const TextRole role { 12, FontWeight::semibold, 1.0, 0.013 };
    EXPECT_EQ(Kivo4TextMetrics::lineHeight(role, zero), 12 * 1.2);
    // A role that differs only in its line height shares the entry.
    EXPECT_DOUBLE_EQ(Kivo4TextMetrics::lineHeight(TextRole { 12, FontWeight::semibold, 1.7, 0.013 }, zero), 14.4);
    EXPECT_EQ(measured, 1);
    EXPECT_DOUBLE_EQ(Kivo4TextMetrics::lineHeight(role), 14.4); // still cached
    EXPECT_NE(
        Kivo4TextMetrics::cacheKey(role), Kivo4TextMetrics::cacheKey(TextRole { 12, FontWeight::bold, 1, 0.013 }));
    EXPECT_NE(
        Kivo4TextMetrics::cacheKey(role), Kivo4TextMetrics::cacheKey(TextRole { 1, FontWeight::semibold, 1, 20.013 }));

    const double body = Kivo4TextMetrics::lineHeight(Kivo4Style::Typography::body());
    EXPECT_NEAR(body, QFontMetricsF(Kivo4Style::Typography::body().font()).height(), 1e-9);
    EXPECT_GT(body, 13);
    EXPECT_LT(body, 22);
    const qsizetype entries = Kivo4TextMetrics::cacheSize();
    Kivo4TextMetrics::lineHeight(Kivo4Style::Typography::search()); // same size, weight and tracking as body
    EXPECT_EQ(Kivo4TextMetrics::cacheSize(), entries);
}
