#pragma once

class RecordingController;
class UpdateChecker;

// Every alert the app shows is the kit's alert window, modal across Kivo's windows: a
// recording's failure with its fix, the updater's answers to Check for Updates…, a
// record refused while the kivos folder moves, and the voiceovers a quit left behind,
// salvaged at launch. Main thread only.
namespace AppAlerts
{
void install(RecordingController& recording, UpdateChecker& updates);
}
