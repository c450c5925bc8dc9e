#!/usr/bin/env python3
"""Runs the helper as a host does, as the child of a small shell that lives
about 12 s, and checks what a host relies on: the greeting comes first, then
the initial report, then a heartbeat; once the shell is gone, the helper says
so on standard error and ends within 6 s.

The helper's exit status cannot be read here: once its parent has gone it is
the child of the system's first process, which alone learns it. The line
"parent exited; quitting" is written on the one path that then exits with
status 0, and the process must be gone soon after it.

Usage: check-monitoring.py HELPER [ARGUMENT...]   (arguments go to the helper)
"""
import json
import os
import subprocess
import sys
import tempfile
import time

PARENT_LIFE_S = 12
# The parent watch looks every 5 s; a second more for a loaded machine.
END_WITHIN_S = 6
# After the initial report the helper ticks every 0.5 s, so a heartbeat (due
# 10 s after the last report) comes by about 10.5 s, before the parent goes.
HELPER_ARGUMENTS = ["--self-pid", "0", "--slow-ms", "500"]

SHELL = 'helper=$1; shift; "$helper" "$@" >"$OUT" 2>"$ERR" & echo $! >"$PIDFILE"; sleep "$LIFE"'


def running(pid):
    """True while `pid` is a process that has not ended (zombies have)."""
    state = subprocess.run(["ps", "-o", "stat=", "-p", str(pid)], capture_output=True, text=True)
    return state.returncode == 0 and state.stdout.strip() != "" and not state.stdout.strip().startswith("Z")


def main(helper, extra):
    workdir = tempfile.mkdtemp(prefix="sonarel-monitoring-")
    out, err, pidfile = (os.path.join(workdir, name) for name in ("out.jsonl", "err.txt", "helper.pid"))
    environment = dict(os.environ, OUT=out, ERR=err, PIDFILE=pidfile, LIFE=str(PARENT_LIFE_S))
    shell = subprocess.Popen(["/bin/sh", "-c", SHELL, "sh", helper, *HELPER_ARGUMENTS, *extra], env=environment)
    shell.wait()
    parent_gone = time.monotonic()
    with open(pidfile, encoding="utf-8") as file:
        pid = int(file.read())
    while running(pid) and time.monotonic() - parent_gone < END_WITHIN_S + 10:
        time.sleep(0.05)
    ended_after = time.monotonic() - parent_gone

    with open(out, encoding="utf-8") as file:
        lines = file.read().splitlines()
    with open(err, encoding="utf-8", errors="replace") as file:
        err_lines = file.read().splitlines()
    print(f"standard output ({len(lines)} lines):")
    for line in lines:
        print("  " + line)
    print("standard error:")
    for line in err_lines:
        print("  " + line)
    print(f"ended {ended_after:.1f} s after its parent")

    failures = []
    events = []
    for number, line in enumerate(lines, start=1):
        try:
            events.append(json.loads(line))
        except ValueError:
            failures.append(f"line {number} is not JSON")
    reports = [event for event in events if event.get("type") == "clients"]
    if not events or events[0].get("type") != "hello" or events[0].get("version") != 1:
        failures.append("the first line is not the greeting of version 1")
    if not reports or reports[0].get("reason") != "initial" or reports[0].get("heartbeat") is not False:
        failures.append("the first report is not the initial one")
    if not any(report.get("heartbeat") is True for report in reports):
        failures.append("no heartbeat")
    if running(pid):
        failures.append(f"still running {ended_after:.1f} s after its parent")
    elif ended_after > END_WITHIN_S:
        failures.append(f"ended {ended_after:.1f} s after its parent, later than {END_WITHIN_S} s")
    if not err_lines or err_lines[-1] != "[Sonarel] parent exited; quitting":
        failures.append('standard error does not end with "[Sonarel] parent exited; quitting"')
    for failure in failures:
        print("check-monitoring: " + failure, file=sys.stderr)
    if failures and running(pid):
        os.kill(pid, 9)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
