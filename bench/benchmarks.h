#pragma once

namespace benchmark {
class State;
}

class TPictureForm;

namespace bench {

using Body = void (*)(benchmark::State&);

// Registers body to run a fixed number of iterations, timed by the body itself;
// an exception it throws skips the benchmark with the error's text.
void Register(const char* name, Body body, int iterations);

void RegisterPageBenchmarks();
void RegisterWindowBenchmarks();
void RegisterSmoothBenchmarks();
void RegisterProcessBenchmarks();
void RegisterPackBenchmarks();
void RegisterTextBenchmarks();
void RegisterFindBenchmarks();
void RegisterAheadBenchmarks();
void RegisterSessionBenchmarks();
void RegisterPrintBenchmarks();
void RegisterMeasureBenchmarks();
void RegisterBandBenchmarks();
void RegisterScreenBenchmarks();

// The one viewer the window benchmarks share; closed before the application ends.
class Viewer;
enum class Catalogue;
Viewer& SharedViewer(Catalogue catalogue);
void CloseSharedViewer();

// The shared viewer over the nested atlas with its picture window at
// width x height (client area) holding the big page, no button down.
TPictureForm& BigPageWindow(int width = 1920, int height = 1080);

} // namespace bench
