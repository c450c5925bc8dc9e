// Declarations for checking only, never linked: proc_pidpath of <libproc.h>.
// See check_prelude.h.
#pragma once

#include <stdint.h>

#define MAXPATHLEN 1024
#define PROC_PIDPATHINFO_MAXSIZE (4 * MAXPATHLEN)

// The executable path of `pid`, zero-terminated; returns its length, or 0
// (with errno set) on failure.
extern "C" int proc_pidpath(int pid, void* buffer, uint32_t buffersize);
