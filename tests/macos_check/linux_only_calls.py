#!/usr/bin/env python3
"""Fails when code that is built on macOS names a Linux-only path or call.

The files scanned are those CMakeLists.txt builds on Apple: the logic, the
POSIX pieces except the local sockets, the macOS backing, the test models,
the unit tests outside tests/unit/linux and the benchmarks on the models.
A name is allowed inside a preprocessor block that tests for that very name,
for Linux (__linux__), or for not being on Apple (#ifndef __APPLE__, or the
#else of #ifdef __APPLE__).

Usage: linux_only_calls.py [FILE...]   (no files: the tree's own)
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

SCANNED = ["src", "tests/unit", "tests/support", "bench"]
LINUX_ONLY_FILES = {
    "src/posix/local_socket.cpp",
    "src/posix/local_socket.h",
    "tests/unit/posix/local_socket_test.cpp",
    "bench/claimed_pid_bench.cpp",
    "bench/desktop_windows_bench.cpp",
    "bench/process_lookups_bench.cpp",
    "bench/window_list_bench.cpp",
    "bench/wayland_windows_bench.cpp",
}
LINUX_ONLY_FOLDERS = ("src/linux/", "tests/unit/linux/")

# Paths that macOS does not have, as they appear in string literals.
PATHS = re.compile(r'"(/proc/|/proc"|/sys/|/dev/full|/dev/shm|/run/)')

# Headers of Linux or glibc alone.
HEADERS = re.compile(
    r"#\s*include\s*<(linux/[^>]*|sys/(?:prctl|epoll|eventfd|timerfd|signalfd|inotify|sysinfo|sendfile)\.h"
    r"|malloc\.h|error\.h|features\.h|mcheck\.h|gnu/[^>]*)>"
)

# Calls, flags and constants that Linux (or glibc) has and macOS lacks or
# spells differently.
NAMES = [
    "pipe2", "accept4", "dup3", "ppoll", "sendfile", "fallocate", "posix_fallocate", "posix_fadvise",
    "SOCK_CLOEXEC", "SOCK_NONBLOCK", "MSG_NOSIGNAL", "O_PATH", "O_TMPFILE", "O_DIRECT", "O_NOATIME",
    "F_SETPIPE_SZ", "F_GETPIPE_SZ",
    "epoll_create", "epoll_create1", "epoll_ctl", "epoll_wait", "epoll_pwait", "eventfd", "eventfd_read",
    "eventfd_write", "timerfd_create", "timerfd_settime", "timerfd_gettime", "signalfd", "inotify_init",
    "inotify_init1", "inotify_add_watch", "prctl", "PR_SET_PDEATHSIG", "PR_SET_CHILD_SUBREAPER", "gettid",
    "sigtimedwait", "sigwaitinfo", "timer_create", "timer_settime", "clock_nanosleep", "CLOCK_BOOTTIME",
    "CLOCK_MONOTONIC_COARSE", "CLOCK_REALTIME_COARSE",
    "pthread_barrier_init", "pthread_barrier_wait", "pthread_spin_lock", "pthread_mutex_timedlock",
    "pthread_getattr_np", "pthread_tryjoin_np", "pthread_timedjoin_np", "pthread_setaffinity_np",
    "sched_getcpu", "sem_init", "sem_timedwait",
    "memrchr", "strchrnul", "mempcpy", "rawmemchr", "get_current_dir_name", "canonicalize_file_name",
    "program_invocation_name", "program_invocation_short_name", "TEMP_FAILURE_RETRY", "secure_getenv",
    "getauxval", "malloc_usable_size", "mallinfo", "mallinfo2", "qsort_r", "euidaccess", "getresuid",
    "getresgid", "setresuid", "setresgid",
]
NAME = re.compile(r"\b(" + "|".join(NAMES) + r")\b")

LINUX_CONDITION = re.compile(r"__linux__|__linux\b|__gnu_linux__|\blinux\b|__GLIBC__")
APPLE_CONDITION = re.compile(r"__APPLE__|__MACH__")


def apple_files():
    for folder in SCANNED:
        for directory, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if not name.endswith((".cpp", ".h", ".mm")):
                    continue
                path = os.path.relpath(os.path.join(directory, name), ROOT)
                if path in LINUX_ONLY_FILES or path.startswith(LINUX_ONLY_FOLDERS):
                    continue
                yield path


def without_comments(text):
    """The text with comments blanked (newlines kept), string literals intact."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)

    def blank(match):
        token = match.group(0)
        if token.startswith(("//", "/*")):
            return re.sub(r"[^\n]", " ", token)
        return token

    return pattern.sub(blank, text)


class Block:
    """One open #if: its condition, and whether its #else part is current."""

    def __init__(self, directive, condition):
        self.negated = directive == "ifndef" or condition.lstrip().startswith("!")
        self.condition = condition
        self.in_else = False

    def allows(self, name):
        mentions_name = re.search(r"\b" + re.escape(name) + r"\b", self.condition) is not None
        linux = LINUX_CONDITION.search(self.condition) is not None
        apple = APPLE_CONDITION.search(self.condition) is not None
        positive_branch = self.negated == self.in_else  # the branch where the condition holds
        if positive_branch and (mentions_name or linux):
            return True
        return apple and not positive_branch


def findings(path, text):
    stack = []
    for number, line in enumerate(without_comments(text).splitlines(), start=1):
        directive = re.match(r"\s*#\s*(ifdef|ifndef|if|elif|else|endif)\b(.*)", line)
        if directive:
            kind, rest = directive.groups()
            if kind in ("if", "ifdef", "ifndef"):
                stack.append(Block(kind, rest))
            elif kind == "elif" and stack:
                stack[-1] = Block("if", rest)
            elif kind == "else" and stack:
                stack[-1].in_else = True
            elif kind == "endif" and stack:
                stack.pop()
            continue
        hits = [m.group(1).strip('"') for m in PATHS.finditer(line)]
        hits += [m.group(1) for m in HEADERS.finditer(line)]
        hits += [m.group(1) for m in NAME.finditer(line) if not re.search(r'"[^"]*\b' + m.group(1) + r'\b[^"]*"', line)]
        for hit in hits:
            if not any(block.allows(hit) for block in stack):
                yield f"{path}:{number}: {hit} is Linux only, and this file is built on macOS"


def main(paths):
    failures = []
    for path in paths or list(apple_files()):
        with open(os.path.join(ROOT, path), encoding="utf-8") as source:
            failures.extend(findings(path, source.read()))
    for failure in failures:
        print("check-macos: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
