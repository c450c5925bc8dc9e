#include "linux/desktop_windows.h"
#include "linux/procfs/process_table.h"
#include "linux/pulse/audio_hardware.h"
#include "linux/pulse/library_log.h"
#include "linux/wayland/library_log.h"
#include "output/diagnostic_gate.h"
#include "output/event_stream.h"
#include "posix/console.h"
#include "posix/dispatch.h"
#include "startup/startup.h"

// The helper on Linux: the sound server, the desktop's window sources (the X
// server, the compositor) and /proc stand for the audio hardware service, the
// window server and the process table.
int main(int argc, char** argv) {
    using namespace sonarel;
    pulse::keepLibraryLogOffStandardError();
    posix::PosixConsole console(argc, argv);
    posix::ThreadDispatch dispatch;
    EventStream stream(console, dispatch);
    // The backings' own diagnostics wait until the program has greeted.
    DiagnosticGate gate([&stream](std::string_view message) { stream.diag(message); });
    wayland::routeLibraryLog(gate.topic());
    pulse::PulseAudioHardware audio({.connection = gate.topic(), .recordings = gate.notes()});
    procfs::ProcProcessTable processes;
    auto windows = desktop::makeDesktopWindowList(processes, gate.topic());
    Platform platform{console, dispatch, audio, *windows, processes};
    platform.greeted = [&gate](RunMode mode) { gate.open(mode); };
    runProgram(platform, stream);
}
