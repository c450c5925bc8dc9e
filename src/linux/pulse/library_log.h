#pragma once

namespace sonarel::pulse {

// libpulse writes its own errors (a malformed client.conf, a failed
// assertion) to standard error, without a way to hand them to the caller.
// Unless the user chose where they go (one of the PULSE_LOG variables is
// set), they are sent to the system log instead, so that every line on
// standard error is the helper's own. Reads and sets the environment: call
// it at the start of main, before any other thread runs.
void keepLibraryLogOffStandardError();

}  // namespace sonarel::pulse
