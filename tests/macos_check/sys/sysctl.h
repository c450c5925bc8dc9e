// Declarations for checking only, never linked: the process record of the
// BSD sysctl interface (<sys/sysctl.h>) as src/macos reads it. Of struct
// kinfo_proc only the members on the path to the parent pid are spelled out;
// the records are larger on a Mac. See check_prelude.h.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#define CTL_KERN 1
#define KERN_PROC 14
#define KERN_PROC_PID 1

struct extern_proc {
    pid_t p_pid;
};

struct eproc {
    pid_t e_ppid;
    pid_t e_pgid;
};

struct kinfo_proc {
    struct extern_proc kp_proc;
    struct eproc kp_eproc;
};

extern "C" int sysctl(int* name, unsigned int namelen, void* oldp, size_t* oldlenp, void* newp,
                      size_t newlen);
