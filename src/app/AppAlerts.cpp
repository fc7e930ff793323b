#include "app/AppAlerts.h"

#include "app/UpdateChecker.h"
#include "recording/FailureAlert.h"
#include "recording/RecordingController.h"
#include "ui/windows/AlertWindow.h"

#include <QTimer>

#include <utility>

namespace AppAlerts
{

void install(RecordingController& recording, UpdateChecker& updates)
{
    // The fix's button, when there is one, is the default; "OK" is the cancel.
    FailureAlert::setDialog([](const FailureAlert::Content& content) {
        return Surfaces::AlertWindow::run({ content.headline, content.body, content.buttons, 0, -1 });
    });
    updates.showAlert = [](const QString& message, const QString& informative) {
        Surfaces::AlertWindow::run({ message, informative, { QStringLiteral("OK") } });
    };
    // Told once the record call has returned, and once however often Record is pressed
    // while the alert is up.
    QObject::connect(&recording, &RecordingController::recordRefused, &recording, [](const QString& sentence) {
        static bool up = false;
        if (std::exchange(up, true))
            return;
        QTimer::singleShot(0, [sentence] {
            Surfaces::AlertWindow::run(
                { QStringLiteral("Kivo cannot record yet"), sentence, { QStringLiteral("OK") } });
            up = false;
        });
    });
    // What a quit left of a voiceover in flight, told once it is salvaged at launch. The
    // window title is short: its sentences go in the body, where nothing cuts them.
    QObject::connect(&recording, &RecordingController::voiceoverSalvageSentencesChanged, &recording, [&recording] {
        const QStringList sentences = recording.voiceoverSalvageSentences();
        if (sentences.isEmpty())
            return;
        QTimer::singleShot(0, [sentences] {
            Surfaces::AlertWindow::run({ QStringLiteral("Unfinished voiceover recording"),
                sentences.join(QStringLiteral("\n\n")), { QStringLiteral("OK") } });
        });
    });
}

} // namespace AppAlerts
