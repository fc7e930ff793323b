// kivo-test-needs: display
// The card of a plugged-in device: its measures and texts by mode and picture, which
// picture its drawn screen shows, and its pictures in a real Qt Quick window (Xvfb,
// Mesa's software OpenGL) compared with tests/ui/recording/references.
// KIVO_WRITE_REFERENCES=1 redraws the pictures; look at each one before committing it.

#include "live/values/LiveFrameBox.h"
#include "ui/recording/PhoneCard.h"
#include "ui/recording/qml/RecordingViews.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

using namespace Surfaces;
using Mode = PhoneCard::Mode;

namespace
{

const bool kSoftwareGL = kivo::test::drawInSoftware();

const QString kFolder = QStringLiteral("tests/ui/recording/references");

// A picture of a device's screen: a tall gradient with a bar across, so that its crop and
// its rounded corners show.
QImage deviceScreen(QColor top, QColor bottom)
{
    QImage image(300, 650, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.fillRect(image.rect(), gradient);
    p.fillRect(QRect(0, 300, 300, 50), Qt::white);
    return image;
}

std::shared_ptr<LiveFrameBox> liveBox(const QImage& frame)
{
    auto box = std::make_shared<LiveFrameBox>();
    box->put(frame, 1.0);
    return box;
}

QQmlEngine& engine()
{
    static QQmlEngine* made = [] {
        auto* e = new QQmlEngine;
        RecordingViews::prepare(*e);
        return e;
    }();
    return *made;
}

} // namespace

TEST(PhoneCard, TheMeasuresOfEachMode)
{
    struct Row {
        Mode mode;
        PhoneCard::Geometry geometry;
    };
    const std::vector<Row> rows {
        { Mode::connected, { { 392, 223 }, { 90, 195 }, 20.5, 19, 4, { 82, 187 }, 15, { 26, 8 }, 9 } },
        { Mode::recording, { { 433, 353 }, { 150, 325 }, 29.5, 28, 6, { 138, 313 }, 23, { 42, 12 }, 13 } },
    };
    for (const Row& row : rows) {
        const PhoneCard::Geometry g = PhoneCard::geometry(row.mode);
        EXPECT_EQ(g, row.geometry) << int(row.mode);
        // The screen is the frame less the inset on every side.
        EXPECT_EQ(g.screen, g.phone - QSizeF(2 * g.screenInset, 2 * g.screenInset)) << int(row.mode);
    }
}

TEST(PhoneCard, TheTextsByModeAndPicture)
{
    struct Row {
        const char* name;
        Mode mode;
        bool session;
        bool still;
        QString status;
        QString hint;
    };
    const QString recordingHint = QStringLiteral("Stop in the tray when you are done.");
    const QString connectedHint = QStringLiteral("Recorded in its real frame. Turn it on to start.");
    const std::vector<Row> rows {
        { "recording, nothing yet", Mode::recording, false, false,
            QStringLiteral("Recording \u00B7 waiting for its screen"), recordingHint },
        { "recording, a still", Mode::recording, false, true, QStringLiteral("Recording \u00B7 use the device itself"),
            recordingHint },
        { "recording, live", Mode::recording, true, false, QStringLiteral("Recording \u00B7 use the device itself"),
            recordingHint },
        { "recording, live and a still", Mode::recording, true, true,
            QStringLiteral("Recording \u00B7 use the device itself"), recordingHint },
        { "connected, nothing", Mode::connected, false, false, QStringLiteral("Connected by cable"), connectedHint },
        { "connected, live", Mode::connected, true, false, QStringLiteral("Connected by cable"), connectedHint },
    };
    for (const Row& row : rows) {
        PhoneCard card;
        card.set(QStringLiteral("Pixel 7"), row.mode, row.session ? liveBox(deviceScreen(Qt::red, Qt::blue)) : nullptr,
            row.still ? deviceScreen(Qt::green, Qt::black) : QImage());
        EXPECT_EQ(card.hasPicture(), row.session || row.still) << row.name;
        EXPECT_EQ(card.status(), row.status) << row.name;
        EXPECT_EQ(card.hint(), row.hint) << row.name;
        // One element for an assistive reader: name, status and hint together.
        EXPECT_EQ(card.spoken(), QStringLiteral("Pixel 7, ") + row.status + QStringLiteral(", ") + row.hint)
            << row.name;
    }
}

TEST(PhoneCard, TheLivePictureWinsOverTheStillAndIsLetGo)
{
    PhoneCard card;
    const QImage live = deviceScreen(Qt::red, Qt::blue);
    const QImage still = deviceScreen(Qt::green, Qt::black);
    auto box = liveBox(live);
    card.set(QStringLiteral("Capture Card"), Mode::recording, box, still);
    EXPECT_EQ(card.screen()->latest().pixel(10, 10), live.pixel(10, 10)) << "the session's picture, not the still";
    // Newer frames of the session reach the card.
    const QImage later = deviceScreen(Qt::yellow, Qt::yellow);
    box->put(later, 2.0);
    EXPECT_TRUE(
        kivo::test::waitUntil([&] { return card.screen()->latest().pixel(10, 10) == later.pixel(10, 10); }, 10000));

    // A card without its session holds no reference to it and shows nothing of it.
    card.clear();
    EXPECT_FALSE(card.holdsSession());
    EXPECT_EQ(box.use_count(), 1);
    EXPECT_TRUE(card.screen()->latest().isNull());
    EXPECT_EQ(card.status(), QStringLiteral("Recording \u00B7 waiting for its screen"));

    // A still alone is shown when there is no session.
    card.set(QStringLiteral("Capture Card"), Mode::recording, nullptr, still);
    EXPECT_EQ(card.screen()->latest().pixel(10, 10), still.pixel(10, 10) | 0xff000000u);
}

TEST(PhoneCardView, ThePicturesOfTheCard)
{
    struct Row {
        const char* picture;
        Mode mode;
        bool live;
        bool still;
    };
    const std::vector<Row> rows {
        { "phonecard-waiting", Mode::recording, false, false },
        { "phonecard-live", Mode::recording, true, false },
        { "phonecard-connected", Mode::connected, false, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.picture);
        PhoneCard card;
        card.set(QStringLiteral("Pixel 7 <b>Pro</b>"), row.mode,
            row.live ? liveBox(deviceScreen(QColor(255, 140, 0), QColor(120, 0, 160))) : nullptr,
            row.still ? deviceScreen(QColor(0, 160, 220), QColor(0, 40, 80)) : QImage());
        kivo::test::ViewStage stage(std::chrono::milliseconds(300));
        stage.window.setColor(QColor(58, 62, 70));
        QQmlComponent component(&engine(), RecordingViews::url(QStringLiteral("PhoneCardView")));
        std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            { { QStringLiteral("model"), QVariant::fromValue<QObject*>(&card) } })));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        root->setParentItem(stage.window.contentItem());
        const QSize size = PhoneCard::geometry(row.mode).card.toSize() + QSize(40, 40);
        stage.window.resize(size);
        root->setPosition(QPointF(20, 10));
        stage.show();
        // The name is another program's text: shown as written, never as markup.
        EXPECT_EQ(
            kivo::test::ViewStage::findIn(root.get(), QStringLiteral("phoneName"))->property("textFormat").toInt(),
            int(Qt::PlainText));
        EXPECT_EQ(root->implicitWidth(), PhoneCard::geometry(row.mode).card.width());
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, row.picture, stage.settled()));
        stage.window.hide();
    }
}
