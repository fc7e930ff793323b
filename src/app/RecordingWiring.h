#pragma once

class AppQuit;

// Connects the recording controller to the areas above it: the staging render, the
// library, the moment graph, the hot keys and the app's quit.
namespace RecordingWiring
{

void install(AppQuit* quit);

} // namespace RecordingWiring
