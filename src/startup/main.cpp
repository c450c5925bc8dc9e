#include "output/event_stream.h"
#include "platform/audio_hardware_pulse.h"
#include "platform/console_posix.h"
#include "platform/dispatch_threads.h"
#include "platform/process_table_proc.h"
#include "platform/window_list_x11.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
    using namespace sonarel;
    PosixConsole console(argc, argv);
    ThreadDispatch dispatch;
    PulseAudioHardware audio;
    X11WindowList windows;
    ProcProcessTable processes;
    Platform platform{console, dispatch, audio, windows, processes};
    EventStream stream(console, dispatch);
    runProgram(platform, stream);
}
