// kivo-test-needs: display
// The app's alert as a real window on the X display: which button Return, Escape, a click
// and the window manager's close answer; modal across Kivo's other windows while other
// main-thread work goes on; two alerts in a row each answered; and the pictures of the
// alerts the app shows (tests/ui/windows/references). KIVO_WRITE_REFERENCES=1 redraws
// the pictures; look at each one before committing it.

#include "ui/windows/AlertWindow.h"

#include "support/ReferencePicture.h"
#include "support/TestSupport.h"
#include "support/ViewStage.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using kivo::test::waitUntil;

namespace
{

const bool kSoftwareGL = kivo::test::drawInSoftware();

const QString kFolder = QStringLiteral("tests/ui/windows/references");

const AlertContent kRelaunch { QStringLiteral("Kivo has to relaunch to use Screen Recording."),
    QStringLiteral("You switched Screen Recording on for Kivo. The desktop applies it when Kivo opens again."),
    { QStringLiteral("Relaunch Kivo"), QStringLiteral("OK") }, 0, -1 };
const AlertContent kMove { QStringLiteral("Move your kivos to “Archive”?"),
    QStringLiteral("Your kivos are in Videos › Kivo. They move into ~ › Archive, and Videos › Kivo keeps pointing at "
                   "them. On another disk this copies first, so it can take a while."),
    { QStringLiteral("Move"), QStringLiteral("Cancel") }, 0, 1 };
const AlertContent kOK { QStringLiteral("Kivo cannot update itself"),
    QStringLiteral("Kivo's updater did not start in this copy of the app, so it cannot look for updates."),
    { QStringLiteral("OK") } };

QQuickItem* find(QQuickWindow& window, const QString& name)
{
    return kivo::test::ViewStage::findIn(window.contentItem(), name);
}

void key(QQuickWindow& window, Qt::Key k)
{
    for (QEvent::Type type : { QEvent::KeyPress, QEvent::KeyRelease }) {
        QKeyEvent event(type, k, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
}

void click(QQuickWindow& window, QQuickItem* item)
{
    ASSERT_TRUE(item);
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (QEvent::Type type : { QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
}

// The window manager hands a new alert, or one clicked, the X input focus; the suite's
// display has none, so the server is asked directly whenever Qt's own request has not
// landed. The server drops a request stamped with a time from before the last change of
// focus, which a busy machine and a second alert make likely.
bool takeKeyboard(QQuickWindow& window)
{
    return waitUntil(
        [&] {
            if (waitUntil([&] { return window.activeFocusItem() != nullptr; }, 1000))
                return true;
            kivo::test::runProgram(
                QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QString::number(window.winId()) });
            return false;
        },
        30000);
}

// While it is alive, every alert that comes up is handed to `act` once it is on screen,
// on a later turn of the loop the alert runs. An alert a failed step leaves unanswered
// is closed after a while, so that the failure is reported instead of the test hanging.
struct Driver {
    explicit Driver(std::function<void(QQuickWindow&)> act)
    {
        AlertWindow::setShownObserver([act](QQuickWindow& window) {
            QTimer::singleShot(90000, &window, [&window] {
                ADD_FAILURE() << "the alert \"" << window.title().toStdString() << "\" was still up; closing it";
                window.close();
            });
            QTimer::singleShot(0, &window, [&window, act] {
                ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }, kEventCeiling));
                EXPECT_TRUE(takeKeyboard(window)) << window.title().toStdString();
                act(window);
            });
        });
    }
    ~Driver() { AlertWindow::setShownObserver({}); }
};

// A window of the app behind the alert that counts the presses reaching it.
class Behind : public QWindow
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

QImage settled(QQuickWindow& window)
{
    QImage last;
    EXPECT_TRUE(waitUntil(
        [&] {
            kivo::test::waitUntil([] { return false; }, 150);
            const QImage now = window.grabWindow();
            const bool same = !now.isNull() && now == last;
            last = now;
            return same;
        },
        kEventCeiling));
    return last;
}

} // namespace

TEST(AlertWindow, EachWayOutAnswersItsButton)
{
    ASSERT_TRUE(kivo::test::haveDisplay());
    using Act = std::function<void(QQuickWindow&)>;
    const Act pressReturn = [](QQuickWindow& w) { key(w, Qt::Key_Return); };
    const Act pressEnter = [](QQuickWindow& w) { key(w, Qt::Key_Enter); };
    const Act pressEscape = [](QQuickWindow& w) { key(w, Qt::Key_Escape); };
    const Act clickFirst = [](QQuickWindow& w) { click(w, find(w, QStringLiteral("button0"))); };
    const Act clickSecond = [](QQuickWindow& w) { click(w, find(w, QStringLiteral("button1"))); };
    const Act closeByWindowManager = [](QQuickWindow& w) { w.close(); };
    const struct {
        const char* what;
        AlertContent content;
        Act act;
        int answer;
    } cases[] = {
        { "Return on a fix", kRelaunch, pressReturn, 0 },
        { "Enter on a fix", kRelaunch, pressEnter, 0 },
        { "Escape on a fix", kRelaunch, pressEscape, 1 },
        { "the fix clicked", kRelaunch, clickFirst, 0 },
        { "OK clicked beside a fix", kRelaunch, clickSecond, 1 },
        { "closed beside a fix", kRelaunch, closeByWindowManager, 1 },
        { "Return on Move", kMove, pressReturn, 0 },
        { "Escape on Move", kMove, pressEscape, 1 },
        { "Cancel clicked", kMove, clickSecond, 1 },
        { "Return on OK", kOK, pressReturn, 0 },
        { "Escape on OK", kOK, pressEscape, 0 },
        { "closed on OK", kOK, closeByWindowManager, 0 },
    };
    for (const auto& c : cases) {
        QStringList seen;
        Driver driver([&](QQuickWindow& w) {
            seen << w.title() << find(w, QStringLiteral("message"))->property("text").toString()
                 << find(w, QStringLiteral("informative"))->property("text").toString();
            EXPECT_EQ(w.modality(), Qt::ApplicationModal) << c.what;
            EXPECT_EQ(QGuiApplication::modalWindow(), &w) << c.what;
            for (int i = 0; i < c.content.buttons.size(); ++i)
                EXPECT_EQ(find(w, QStringLiteral("button%1").arg(i))->property("text").toString(), c.content.buttons[i])
                    << c.what;
            c.act(w);
        });
        EXPECT_EQ(AlertWindow::run(c.content), c.answer) << c.what;
        EXPECT_EQ(seen, (QStringList { c.content.message, c.content.message, c.content.informative })) << c.what;
        EXPECT_TRUE(AlertWindow::shown().isEmpty()) << c.what;
    }
}

TEST(AlertWindow, KeepsTheOtherWindowsFromClicksWhileOtherWorkGoesOn)
{
    ASSERT_TRUE(kivo::test::haveDisplay());
    Behind behind;
    behind.setGeometry(0, 0, 200, 200);
    behind.show();
    ASSERT_TRUE(waitUntil([&] { return behind.isExposed(); }, kEventCeiling));
    const auto clickBehind = [] {
        return kivo::test::clickPointer(QPoint(100, 100));
    };

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    int pressesWhileUp = -1;
    int ticksWhileUp = 0;
    Driver driver([&](QQuickWindow& w) {
        EXPECT_FALSE(w.geometry().intersects(behind.geometry()));
        EXPECT_TRUE(clickBehind());
        // The click has come through the X server by the time a later one lands.
        waitUntil([] { return false; }, 500);
        pressesWhileUp = behind.presses;
        const int before = ticks;
        waitUntil([&] { return ticks >= before + 5; }, 15000);
        ticksWhileUp = ticks - before;
        key(w, Qt::Key_Return);
    });
    EXPECT_EQ(AlertWindow::run(kOK), 0);
    EXPECT_EQ(pressesWhileUp, 0) << "a click on another of Kivo's windows does not reach it while the alert is up";
    EXPECT_GE(ticksWhileUp, 5) << "timers and other main-thread work go on while the alert is up";

    ASSERT_TRUE(clickBehind());
    EXPECT_TRUE(waitUntil([&] { return behind.presses == 1; }, kEventCeiling))
        << "once it is closed, clicks land again";
}

TEST(AlertWindow, ASecondAlertWhileOneIsUpIsAnsweredOnTopOfIt)
{
    ASSERT_TRUE(kivo::test::haveDisplay());
    int inner = -1;
    QStringList upDuringInner;
    Driver driver([&](QQuickWindow& w) {
        if (w.title() == kRelaunch.message) {
            inner = AlertWindow::run(kMove);
            // The keyboard comes back to the first alert as a click on it gives it.
            EXPECT_TRUE(takeKeyboard(w));
            key(w, Qt::Key_Escape);
        } else {
            for (QQuickWindow* up : AlertWindow::shown())
                upDuringInner << up->title();
            key(w, Qt::Key_Return);
        }
    });
    EXPECT_EQ(AlertWindow::run(kRelaunch), 1);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(upDuringInner, (QStringList { kRelaunch.message, kMove.message }));
}

TEST(AlertWindow, Pictures)
{
    ASSERT_TRUE(kivo::test::haveDisplay());
    const std::pair<const char*, AlertContent> cases[] = {
        { "alert-relaunch", kRelaunch },
        { "alert-disk-full",
            { QStringLiteral("The disk filled while rolling at 0:42."),
                QStringLiteral("The writer stopped and closed the file cleanly; the partial kivo is in your library. "
                               "Free at least 2 GB and roll again."),
                { QStringLiteral("OK") } } },
        { "alert-move", kMove },
        { "alert-update-blocked", kOK },
    };
    for (const auto& [name, content] : cases) {
        QImage picture;
        Driver driver([&](QQuickWindow& w) {
            picture = settled(w);
            key(w, Qt::Key_Escape);
        });
        AlertWindow::run(content);
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, QString::fromLatin1(name), picture)) << name;
    }
}
