#include "linux/desktop_windows.h"
#include "linux/procfs/process_table.h"
#include "linux/pulse/audio_hardware.h"
#include "output/event_stream.h"
#include "posix/console.h"
#include "posix/dispatch.h"
#include "startup/startup.h"

// The helper on Linux: the sound server, the desktop's window sources (the X
// server, the compositor) and /proc stand for the audio hardware service, the
// window server and the process table.
int main(int argc, char** argv) {
    using namespace sonarel;
    posix::PosixConsole console(argc, argv);
    posix::ThreadDispatch dispatch;
    EventStream stream(console, dispatch);
    pulse::PulseAudioHardware audio([&stream](std::string_view message) { stream.diag(message); });
    procfs::ProcProcessTable processes;
    auto windows = desktop::makeDesktopWindowList(
        processes, [&stream](std::string_view message) { stream.diag(message); });
    processes.runBeforeExit([&windows] { windows->leave(); });
    Platform platform{console, dispatch, audio, *windows, processes};
    runProgram(platform, stream);
}
