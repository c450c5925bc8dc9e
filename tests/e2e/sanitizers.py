"""Sanitizer settings for the end-to-end tests of a sanitizer build.

CTest names the build's sanitizer in SONAREL_SANITIZER ("address" for the
address and undefined-behaviour build, "thread" for the thread sanitizer
build). `enable` then sets the sanitizers' options for every program the tests
start: the first report ends the program with a failing status, and every
report of AddressSanitizer, LeakSanitizer and ThreadSanitizer is also written
to a file in a fresh folder, so that `reports` finds it whichever program
made it and wherever its standard error went. GCC's UndefinedBehaviorSanitizer
runtime ignores `log_path` and reports on standard error only, which
`reports_in` reads.
Suppressions (tests/sanitizers/) cover only reports inside system libraries.
"""
import glob
import os
import re
import tempfile

SANITIZER = os.environ.get("SONAREL_SANITIZER", "")
SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sanitizers")
OPTION_VARIABLES = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS")

# The first line of any sanitizer report on standard error.
REPORT = re.compile(r"==\d+==(ERROR|WARNING): \w+Sanitizer|WARNING: ThreadSanitizer|: runtime error: "
                    r"|SUMMARY: \w+Sanitizer")


def _options(**settings):
    return ":".join(f"{key}={value}" for key, value in settings.items())


def enable():
    """Sets the options in this process's environment; returns the report folder (None without a sanitizer)."""
    if not SANITIZER:
        return None
    logs = tempfile.mkdtemp(prefix="sonarel-sanitizer-")
    log_path = os.path.join(logs, "report")
    suppressions = lambda name: os.path.abspath(os.path.join(SUPPRESSIONS, name))
    if SANITIZER == "address":
        os.environ["ASAN_OPTIONS"] = _options(halt_on_error=1, detect_leaks=1, log_path=log_path)
        os.environ["LSAN_OPTIONS"] = _options(suppressions=suppressions("lsan.supp"), log_path=log_path)
        os.environ["UBSAN_OPTIONS"] = _options(halt_on_error=1, print_stacktrace=1, log_path=log_path)
    elif SANITIZER == "thread":
        os.environ["TSAN_OPTIONS"] = _options(halt_on_error=1, exitcode=66, second_deadlock_stack=1,
                                              log_path=log_path, suppressions=suppressions("tsan.supp"))
    else:
        raise ValueError(f"unknown SONAREL_SANITIZER {SANITIZER!r}")
    return logs


def environment():
    """The sanitizer options of this process, for an environment built from scratch."""
    return {name: os.environ[name] for name in OPTION_VARIABLES if name in os.environ}


def reports(logs):
    """The text of every report written to the folder from `enable`."""
    if logs is None:
        return []
    texts = []
    for path in sorted(glob.glob(os.path.join(logs, "report.*"))):
        with open(path, errors="replace") as f:
            texts.append(f"{path}:\n{f.read()}")
    return texts


def reports_in(stderr_lines):
    """The lines of a sanitizer report in a program's standard error."""
    return [line for line in stderr_lines if REPORT.search(line)]
