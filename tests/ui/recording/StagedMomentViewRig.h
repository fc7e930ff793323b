#pragma once
// The staged moment's view in a window of the test's own, played by its choreographer
// on a clock the test moves beat by beat; the view's animations run in real time.

#include "ui/recording/StagedMoment.h"
#include "ui/recording/StagedMomentStage.h"
#include "ui/recording/qml/RecordingViews.h"

#include "support/ViewStage.h"

#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <map>

namespace staged_moment_test
{

using namespace Surfaces;
using namespace Surfaces::StagedMoment;

inline QQmlEngine& engine()
{
    static QQmlEngine* made = [] {
        auto* e = new QQmlEngine;
        RecordingViews::prepare(*e);
        return e;
    }();
    return *made;
}

// Runs the beats when the test says; the view's own animations run in real time.
class BeatClock final : public Clock
{
public:
    double now() const override { return now_; }
    void after(double seconds, std::function<void()> work) override
    {
        queue_.emplace(now_ + std::max(seconds, 0.0), std::move(work));
    }
    int every(double, std::function<void()>) override { return 1; }
    void stop(int) override { }
    void runTo(double t)
    {
        while (!queue_.empty() && queue_.begin()->first <= t + 1e-9) {
            auto node = queue_.extract(queue_.begin());
            now_ = node.key();
            node.mapped()();
        }
        now_ = t;
    }

private:
    double now_ = 0;
    std::multimap<double, std::function<void()>> queue_;
};

// A picture with something to recognise: a window's worth of stripes and a title bar.
inline QImage recordedPicture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(236, 236, 240));
    QPainter painter(&picture);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 10), QColor(40, 44, 52));
    for (int i = 0; i < 6; ++i)
        painter.fillRect(QRect(size.width() / 12, size.height() / 5 + i * size.height() / 9, size.width() * (5 + i % 3) / 10,
                             size.height() / 22),
            QColor(90 + 20 * i, 120, 200 - 15 * i));
    return picture;
}

inline QImage wallpaper()
{
    QImage picture(320, 200, QImage::Format_RGB32);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 320, 200);
    gradient.setColorAt(0, QColor(220, 120, 60));
    gradient.setColorAt(1, QColor(40, 60, 160));
    painter.fillRect(picture.rect(), gradient);
    return picture;
}

struct ViewMoment {
    std::shared_ptr<BeatClock> clock = std::make_shared<BeatClock>();
    StagedMomentStage stage;
    kivo::test::ViewStage view { std::chrono::milliseconds(300) };
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<Choreographer> choreographer;
    std::vector<double> handedOver;

    explicit ViewMoment(bool withWallpaper, double scale = 1, QRectF source = QRectF(120, 80, 360, 240))
        : stage(scale, false)
    {
        Request request;
        request.screenFrame = QRectF(0, 0, 640, 400);
        request.sourceRect = source;
        request.lastFrame = recordedPicture(QSize(360, 240));
        if (withWallpaper)
            request.wallpaper = wallpaper();
        request.look.backdrop = KivoLook::Backdrop::dawn;
        request.previewArea = [] { return std::optional(QRectF(300, 40, 320, 180)); };
        request.onHandOver = [this](double t) { handedOver.push_back(t); };
        QQmlComponent component(&engine(), RecordingViews::url(QStringLiteral("StagedMomentView")));
        root.reset(qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({ { QStringLiteral("stage"), QVariant::fromValue<QObject*>(&stage) } })));
        EXPECT_TRUE(root) << component.errorString().toStdString();
        view.window.setColor(QColor(58, 62, 70));
        view.window.resize(640, 400);
        if (root) {
            root->setParentItem(view.window.contentItem());
            root->setSize(QSizeF(640, 400));
        }
        choreographer = std::make_unique<Choreographer>(stage, request, Timeline::standard(), clock);
        view.show();
    }
    QQuickItem* find(const QString& name) const { return root ? kivo::test::ViewStage::findIn(root.get(), name) : nullptr; }
};

} // namespace staged_moment_test
