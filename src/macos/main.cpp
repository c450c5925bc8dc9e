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
int main(int argc, char** argv) {
    sonarel::posix::PosixConsole console(argc, argv);
    sonarel::macos::LibDispatch dispatch;
    sonarel::macos::CoreAudioHardware audio;
    sonarel::macos::WindowServerList windows;
    sonarel::macos::KernelProcessTable processes;
    sonarel::EventStream stream(console, dispatch);
    sonarel::Platform platform{console, dispatch, audio, windows, processes};
    sonarel::runProgram(platform, stream);
}
