#pragma once

#include <functional>

#include "platform/audio_hardware.h"
#include "platform/console.h"
#include "platform/dispatch.h"
#include "platform/process_table.h"
#include "platform/window_list.h"

namespace sonarel {

// How the program goes on once it has greeted the host.
enum class RunMode { oneShot, monitoring };

// The operating system services the program stands on, handed from main to
// the logic. Tests hand in models of the same interfaces.
struct Platform {
    Console& console;
    Dispatch& dispatch;
    AudioHardware& audio;
    WindowList& windows;
    ProcessTable& processes;
    // Told once, right after the greeting and the banner, how the program
    // goes on: the backings' own diagnostics wait for this (see
    // DiagnosticGate), so that nothing precedes the banner.
    std::function<void(RunMode)> greeted = {};
};

}  // namespace sonarel
