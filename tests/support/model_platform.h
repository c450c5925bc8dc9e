#pragma once

#include "output/event_stream.h"
#include "platform/platform.h"
#include "support/audio_object_model.h"
#include "support/console_model.h"
#include "support/process_table_model.h"
#include "support/virtual_dispatch.h"
#include "support/window_list_model.h"

namespace sonarel::testing {

// Every platform service as a model, on virtual time, with the event stream
// that writes to the model console: what the logic runs on in a test.
struct ModelPlatform {
    ConsoleModel console;
    VirtualDispatch dispatch{&console};
    AudioObjectModel audio;
    WindowListModel windows;
    ProcessTableModel processes;
    Platform platform{console, dispatch, audio, windows, processes};
    EventStream stream{console, dispatch};
};

}  // namespace sonarel::testing
