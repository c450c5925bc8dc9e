"""What a process costs, from the kernel's own accounting: CPU time summed
over its threads (/proc/PID/task/*/schedstat), its wakeups (context switches
summed over its threads), its peak resident set (VmHWM), and a polling loop that runs a command at a fixed period and adds up
the CPU time of every run it waited for."""
import os
import subprocess
import threading
import time


def cpu_ns(pid):
    """Nanoseconds the process's live threads have spent on a CPU."""
    total = 0
    task_dir = f"/proc/{pid}/task"
    for task in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended meanwhile
    return total


def thread_cpu_ns(pid, name):
    """Nanoseconds the process's live threads named `name` have spent on a CPU."""
    total = 0
    task_dir = f"/proc/{pid}/task"
    for task in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{task}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"{task_dir}/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended meanwhile
    return total


def context_switches(pid):
    """Voluntary and involuntary context switches of the process's live
    threads, and how many threads it has. Every time a thread sleeps or is
    put off the CPU counts once: a thread that wakes for a timer and sleeps
    again counts one."""
    total = 0
    threads = 0
    task_dir = f"/proc/{pid}/task"
    for task in os.listdir(task_dir):
        try:
            with open(f"{task_dir}/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                        total += int(line.split()[1])
            threads += 1
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended meanwhile
    return total, threads


def wakeups_per_second(pids, seconds):
    """Context switches per second of each process over the next `seconds`,
    and the most threads each had at either end."""
    before = [context_switches(pid) for pid in pids]
    time.sleep(seconds)
    after = [context_switches(pid) for pid in pids]
    return [((b - a) / seconds, max(ta, tb)) for (a, ta), (b, tb) in zip(before, after)]


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError(f"/proc/{pid}/status has no VmHWM")


def run_counted(argv, env):
    """Runs argv to its end; returns (its output, CPU nanoseconds it used)."""
    proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    out = proc.stdout.read()
    proc.stdout.close()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return out, int((usage.ru_utime + usage.ru_stime) * 1e9)


class PollingLoop:
    """Runs argv every `period` seconds on a thread, as a shell loop with a
    sleep would; keeps each run's finishing time and output, and the CPU
    time all runs used."""

    def __init__(self, argv, env, period=0.5):
        self.argv, self.env, self.period = argv, env, period
        self.cpu_ns = 0
        self.runs = 0
        self.polls = []  # (finished at, output)
        self._changed = threading.Condition()
        self._stopping = threading.Event()
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        next_run = time.monotonic()
        while not self._stopping.is_set():
            out, used = run_counted(self.argv, self.env)
            with self._changed:
                self.cpu_ns += used
                self.runs += 1
                self.polls.append((time.monotonic(), out))
                self._changed.notify_all()
            next_run += self.period
            self._stopping.wait(max(0.0, next_run - time.monotonic()))

    def wait_for_new_stream(self, since, timeout=10.0):
        """Finishing time of the first run after `since` that lists a
        source output no run before `since` listed."""
        deadline = time.monotonic() + timeout
        with self._changed:
            while True:
                known = set()
                for at, out in self.polls:
                    indices = {line.split()[0] for line in out.decode().splitlines() if line.strip()}
                    if at <= since:
                        known |= indices
                    elif indices - known:
                        return at
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"{' '.join(self.argv)}: no new stream listed within {timeout}s")
                self._changed.wait(left)

    def cpu_snapshot(self):
        with self._changed:
            return self.cpu_ns, self.runs

    def stop(self):
        self._stopping.set()
        self._thread.join(timeout=10)
