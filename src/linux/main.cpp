#include <malloc.h>

#include "linux/desktop_windows.h"
#include "linux/procfs/process_table.h"
#include "linux/pulse/audio_hardware.h"
#include "linux/pulse/library_log.h"
#include "linux/windows/wayland/library_log.h"
#include "output/diagnostic_gate.h"
#include "output/event_stream.h"
#include "posix/console.h"
#include "posix/dispatch.h"
#include "posix/process_ending.h"
#include "posix/termination_signals.h"
#include "startup/startup.h"

// The helper on Linux: the sound server, the desktop's window sources (the X
// server, the compositor) and /proc stand for the audio hardware service, the
// window server and the process table.
//
// Nothing made here is ever destroyed: queues, timers and listeners use it
// until the process ends, and the dispatch loop may end the main thread
// (libdispatch does, by pthread_exit), whose locals end with it.
int main(int argc, char** argv) {
    using namespace sonarel;
    // Before any thread exists, so that none of them takes these signals.
    auto& signals = *new posix::TerminationSignals;
    // Every way the process ends (exit, a termination signal, standard
    // output closed) first takes back what the helper set up in the desktop.
    auto& ending = *new posix::ProcessEnding;
#ifdef M_ARENA_MAX
    // Every thread that allocates would otherwise get a malloc arena of its
    // own, each keeping pages resident; the threads allocate little and
    // seldom, so one arena costs no waiting worth the memory.
    mallopt(M_ARENA_MAX, 1);
#endif
    pulse::keepLibraryLogOffStandardError();
    auto& console = *new posix::PosixConsole(argc, argv);
    console.runBeforeBrokenPipe([&ending] { ending.enter(); });
    auto& dispatch = *new posix::ThreadDispatch;
    auto& stream = *new EventStream(console, dispatch);
    // The backings' own diagnostics wait until the program has greeted.
    auto& gate = *new DiagnosticGate([&stream](std::string_view message) { stream.diag(message); });
    wayland::routeLibraryLog(gate.topic());
    auto& audio = *new pulse::PulseAudioHardware({.connection = gate.topic(), .recordings = gate.notes()});
    auto& processes = *new procfs::ProcProcessTable;
    auto& windows =
        *desktop::makeDesktopWindowList({.sourcesAnswering = gate.topic(), .sourceNotes = gate.notes()})
             .release();
    ending.runBeforeEnd([&windows] { windows.leaveDesktops(); });
    processes.runBeforeExit([&ending] { ending.enter(); });
    signals.endThrough(ending);
    auto& platform = *new Platform{console, dispatch, audio, windows, processes};
    platform.greeted = [&gate, &windows](RunMode mode) {
        gate.open(mode);
        if (mode == RunMode::monitoring) windows.followDesktops();
    };
    runProgram(platform, stream);
}
