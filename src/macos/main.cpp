#include "macos/audio_hardware.h"
#include "macos/dispatch.h"
#include "macos/process_table.h"
#include "macos/window_list.h"
#include "output/event_stream.h"
#include "posix/console.h"
#include "startup/startup.h"

// The helper on macOS: CoreAudio's audio objects, the window server's list,
// the kernel's process table and libdispatch stand for the services the
// logic is written against.
//
// Nothing made here is ever destroyed: queues, timers and listeners use it
// until the process ends, and dispatch_main ends the main thread (by
// pthread_exit), whose locals end with it.
int main(int argc, char** argv) {
    using namespace sonarel;
    auto& console = *new posix::PosixConsole(argc, argv);
    auto& dispatch = *new macos::LibDispatch;
    auto& stream = *new EventStream(console, dispatch);
    auto& audio = *new macos::CoreAudioHardware;
    auto& processes = *new macos::KernelProcessTable;
    auto& windows = *new macos::WindowServerList;
    auto& platform = *new Platform{console, dispatch, audio, windows, processes};
    runProgram(platform, stream);
}
