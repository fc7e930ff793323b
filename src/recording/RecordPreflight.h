#pragma once

#include "recording/values/InputTrouble.h"

#include <vector>

// What to ask for, and what to tell the person, just before a recording, from a
// snapshot of the switches and the access the system reports.
namespace RecordPreflight
{

struct Conditions {
    bool micWanted = false;
    int micStatus = 0; // 0 not determined, 1 restricted, 2 denied, 3 authorized
    bool cameraWanted = false;
    int cameraStatus = 0;
    bool subjectIsDevice = false;
    bool screenGranted = false;
    bool screenUsable = false;
    bool keycapsWanted = false;
    int keycapsAccess = 0; // 0 granted, 1 not asked, 2 denied

    // The snapshot now: the capture switches and the platform's answers.
    static Conditions current(bool subjectIsDevice, bool screenUsable);
};

// The inputs whose permission should be asked for before the countdown.
std::vector<InputService> inputsToRequest(const Conditions& c);
// The lines the input notice shows for the recording ahead: microphone, camera, keycaps.
std::vector<InputTrouble> blockedLines(const Conditions& c);
// Asks for the given permissions one after the other. Linux grants microphone and
// camera access to every program, so there is never a prompt to wait for.
void request(const std::vector<InputService>& services);

} // namespace RecordPreflight
