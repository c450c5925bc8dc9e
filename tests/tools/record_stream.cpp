// A small recording client of the sound server for the tests: records from a
// source (default "mic") and discards the data until killed. Prints "ready"
// once the stream is set up.
//   --peak-detect       record as a volume meter does (PA_STREAM_PEAK_DETECT, 25 Hz)
//   --corked            open the stream corked (paused) and leave it so
//   --device NAME       the source to record from
//   --property KEY=VAL  set a property on the stream (repeatable)
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Recorder {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    std::string device = "mic";
    pa_stream_flags_t flags = PA_STREAM_NOFLAGS;
    pa_proplist* props = pa_proplist_new();
};

void fail(Recorder& recorder, const char* what) {
    std::fprintf(stderr, "record_stream: %s: %s\n", what, pa_strerror(pa_context_errno(recorder.context)));
    pa_mainloop_quit(recorder.loop, 1);
}

void onRead(pa_stream* stream, size_t, void*) {
    const void* data = nullptr;
    size_t size = 0;
    while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &size) == 0 && size > 0) {
        pa_stream_drop(stream);
    }
}

void onStreamState(pa_stream* stream, void* userdata) {
    auto& recorder = *static_cast<Recorder*>(userdata);
    switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            std::printf("ready\n");
            std::fflush(stdout);
            break;
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            fail(recorder, "stream");
            break;
        default:
            break;
    }
}

void onContextState(pa_context* context, void* userdata) {
    auto& recorder = *static_cast<Recorder*>(userdata);
    switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY: {
            // Volume meters ask for a few values a second, as mixers do; the
            // server then reduces the audio to peaks.
            bool meter = (recorder.flags & PA_STREAM_PEAK_DETECT) != 0;
            pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, meter ? 25u : 48000u, 1};
            recorder.stream =
                pa_stream_new_with_proplist(context, "record_stream", &spec, nullptr, recorder.props);
            pa_stream_set_state_callback(recorder.stream, onStreamState, &recorder);
            pa_stream_set_read_callback(recorder.stream, onRead, &recorder);
            if (pa_stream_connect_record(recorder.stream, recorder.device.c_str(), nullptr, recorder.flags) <
                0) {
                fail(recorder, "connect record");
            }
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            fail(recorder, "context");
            break;
        default:
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Recorder recorder;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--peak-detect") {
            recorder.flags = static_cast<pa_stream_flags_t>(recorder.flags | PA_STREAM_PEAK_DETECT);
        } else if (arg == "--corked") {
            recorder.flags = static_cast<pa_stream_flags_t>(recorder.flags | PA_STREAM_START_CORKED);
        } else if (arg == "--device" && i + 1 < argc) {
            recorder.device = argv[++i];
        } else if (arg == "--property" && i + 1 < argc) {
            if (pa_proplist_setp(recorder.props, argv[++i]) < 0) {
                std::fprintf(stderr, "record_stream: bad property %s\n", argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "record_stream: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    recorder.loop = pa_mainloop_new();
    recorder.context = pa_context_new(pa_mainloop_get_api(recorder.loop), "record_stream");
    pa_context_set_state_callback(recorder.context, onContextState, &recorder);
    if (pa_context_connect(recorder.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        fail(recorder, "connect");
    }
    int status = 1;
    pa_mainloop_run(recorder.loop, &status);
    return status;
}
