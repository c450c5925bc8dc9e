#pragma once

#include "platform/audio_hardware.h"
#include "platform/console.h"
#include "platform/dispatch.h"
#include "platform/process_table.h"
#include "platform/window_list.h"

namespace sonarel {

// The operating system services the program stands on, handed from main to
// the logic. Tests hand in models of the same interfaces.
struct Platform {
    Console& console;
    Dispatch& dispatch;
    AudioHardware& audio;
    WindowList& windows;
    ProcessTable& processes;
};

}  // namespace sonarel
