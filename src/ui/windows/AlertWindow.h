#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QQuickWindow;

namespace Surfaces
{

// What one alert shows and which of its buttons the keys press.
struct AlertContent {
    QString message;
    QString informative;
    QStringList buttons; // the default button first
    int defaultButton = 0; // pressed by Return
    int cancelButton = -1; // pressed by Escape and by closing the window; -1 for the last
    bool operator==(const AlertContent&) const = default;
};

// The model of the kit's alert view: its texts, and the press of a button.
class AlertModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString informative READ informative CONSTANT)
    Q_PROPERTY(QStringList buttons READ buttons CONSTANT)
    Q_PROPERTY(int defaultButton READ defaultButton CONSTANT)
    Q_PROPERTY(int cancelButton READ cancelButton CONSTANT)

public:
    explicit AlertModel(AlertContent content, QObject* parent = nullptr);

    QString message() const { return content_.message; }
    QString informative() const { return content_.informative; }
    QStringList buttons() const { return content_.buttons; }
    int defaultButton() const;
    int cancelButton() const;

    // A press of the button at `index`; one outside the buttons is ignored.
    Q_INVOKABLE void press(int index);

signals:
    void pressed(int index);

private:
    AlertContent content_;
};

// The app's alerts: a window of the kit, modal across all of Kivo's windows, run until one
// of its buttons is pressed. Main thread only.
namespace AlertWindow
{

// Brings Kivo to the front, shows `content` and returns the index of the pressed button.
// Other main-thread work goes on meanwhile. Closing the window, or the app ending while it
// is up, answers the cancel button; an alert with no buttons gets "OK".
int run(AlertContent content);

// The alert windows up now, newest last.
QList<QQuickWindow*> shown();

// Called with each alert window once it is on screen (tests look at it there).
void setShownObserver(std::function<void(QQuickWindow&)> observer);

} // namespace AlertWindow

} // namespace Surfaces
