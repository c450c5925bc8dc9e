"""The audio hardware service over real sound servers: a private PulseAudio,
and PipeWire with wireplumber and pipewire-pulse, with real capturing clients.

The backing is checked directly through tests/tools/audio_probe, and the
helper binary is checked end to end ("--once" and monitoring). Every case
runs once per server.
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import audio_probe as probe
import sound_servers as servers
from helper_process import Helper, run_once, tool

servers.become_subreaper()


def client_pids(event):
    return [c["pid"] for c in event["clients"]]


def children(pid):
    with open(f"/proc/{pid}/task/{pid}/children") as f:
        return [int(child) for child in f.read().split()]


def events_during(helper, seconds):
    """Every event the helper writes in the next `seconds`."""
    events = []
    deadline = time.monotonic() + seconds
    while (left := deadline - time.monotonic()) > 0:
        try:
            events.append(helper.next_event(timeout=left))
        except TimeoutError:
            break
    return events


def pid_that_does_not_exist():
    with open("/proc/sys/kernel/pid_max") as f:
        pid = int(f.read()) - 1
    while os.path.exists(f"/proc/{pid}"):
        pid -= 1
    return pid


class SoundServerCase:
    """The cases; a subclass names the server they run against."""

    server_class = None

    @classmethod
    def setUpClass(cls):
        cls.server = cls.server_class().start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        servers.reap_orphans()

    def setUp(self):
        # Another process whose tree holds none of the test's captures: the
        # host the helper is told about when a capture must be reported.
        self.host = subprocess.Popen(["sleep", "600"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(servers.reap_orphans)
        self.addCleanup(servers.stop_process, self.host)
        self.addCleanup(self.server.stop_clients)

    # Clients -----------------------------------------------------------------

    def _started(self, argv, running=True):
        """Starts a recording client and waits until its stream is listed (and, unless corked, runs)."""
        before = len(self.server.running_source_outputs() if running else self.server.source_outputs())
        proc = self.server.start_client(argv)
        self.server.wait_source_outputs(before + 1, running=running)
        return proc

    def capture(self, app_id=None):
        return self._started(self.server.capture_argv(app_id))

    def not_calls(self):
        """A volume meter, a corked recording and a recording of the speaker."""
        procs = [self._started([tool("record_stream"), "--peak-detect"]),
                 self._started([tool("record_stream"), "--corked"], running=False),
                 self._started(self.server.capture_argv(device="speaker.monitor"))]
        if self.server.has_native_capture:
            procs.append(self._started(self.server.native_capture_argv({"stream.monitor": "true"})))
        return procs

    def watch(self):
        watch = probe.Watch(self.server.env)
        self.addCleanup(self._stop_watch, watch)
        watch.wait_for(lambda line: line["event"] == "start")
        return watch

    def helper(self, *args):
        helper = Helper(["--self-pid", str(self.host.pid), *args], env=self.server.env)
        self.addCleanup(self._stop_helper, helper)
        self.assertEqual(helper.next_event()["type"], "hello")
        helper.wait_for(lambda e: e["type"] == "clients" and e["reason"] == "initial")
        return helper

    @staticmethod
    def _stop_helper(helper):
        helper.stop()
        helper.proc.stdout.close()
        helper.proc.stderr.close()

    def _stop_watch(self, watch):
        watch.stop()
        self.assertEqual(watch.proc.returncode, 0, f"audio_probe did not shut down cleanly: {watch.stderr()}")

    def once(self, *args):
        events, err, status = run_once(args, env=self.server.env)
        self.assertEqual(status, 0, err)
        self.assertEqual([e["type"] for e in events], ["hello", "clients"], err)
        return events[1]

    # The backing, read directly ---------------------------------------------

    def test_a_capture_is_a_running_process_on_a_running_input(self):
        call = self.capture("org.example.Call")
        native = self._started(self.server.native_capture_argv()) if self.server.has_native_capture else None
        state = probe.snapshot(self.server.env)

        processes = {p["pid"]: p for p in state["processes"]}
        self.assertEqual(processes[call.pid]["runningInput"], 1)
        self.assertEqual(processes[call.pid]["bundle"], "org.example.Call")
        if native:
            # A native PipeWire stream: its pid is known only from its client.
            self.assertEqual(processes[native.pid]["runningInput"], 1)
            self.assertIsNone(processes[native.pid]["bundle"])
        devices = {d["id"]: d for d in state["devices"]}
        self.assertEqual(len(devices), 2, "the microphone and the speaker, no monitor")
        mic = devices[state["defaultInput"]]
        self.assertTrue(mic["input"])
        self.assertEqual(mic["running"], 1)
        speaker = next(d for d in devices.values() if d["id"] != mic["id"])
        self.assertEqual((speaker["input"], speaker["streamsSize"], speaker["running"]), (False, 0, 0))

    def test_meters_corked_streams_and_speaker_recordings_are_not_captures(self):
        procs = self.not_calls()
        state = probe.snapshot(self.server.env)
        self.assertEqual(probe.running_devices(state), [])
        self.assertEqual(probe.capturing_pids(state), [])
        listed = {p["pid"] for p in state["processes"]}
        self.assertTrue({proc.pid for proc in procs} <= listed, "their processes are still audio processes")

    def test_listeners_follow_a_capture_starting_and_stopping(self):
        watch = self.watch()
        call = self.capture()
        watch.wait_for(lambda l: call.pid in probe.capturing_pids(l["state"]) and probe.running_devices(l["state"]))
        servers.stop_process(call)
        watch.wait_for(lambda l: not probe.running_devices(l["state"]) and
                       call.pid not in [p["pid"] for p in l["state"]["processes"]])

    def test_a_new_default_source_is_announced(self):
        watch = self.watch()
        module = self.server.add_source("headset")
        self.addCleanup(self.server.pactl, "unload-module", module)
        self.addCleanup(self.server.pactl, "set-default-source", "mic")
        _, line, _ = watch.wait_for(lambda l: l["event"] == "dev#" and len(l["state"]["devices"]) == 3)
        old_default = line["state"]["defaultInput"]
        self.server.pactl("set-default-source", "headset")
        _, line, _ = watch.wait_for(lambda l: l["event"] == "dIn ")
        headset = line["state"]["defaultInput"]
        self.assertNotEqual(headset, old_default)
        self.assertTrue(next(d for d in line["state"]["devices"] if d["id"] == headset)["input"])

    def test_the_backing_survives_a_server_restart(self):
        watch = self.watch()
        old = self.capture()
        _, line, _ = watch.wait_for(lambda l: old.pid in probe.capturing_pids(l["state"]))
        old_ids = {d["id"] for d in line["state"]["devices"]} | {p["id"] for p in line["state"]["processes"]}

        self.addCleanup(self.server.ensure_running)
        self.server.kill_servers()
        watch.wait_for(lambda l: l["state"]["devices"] == [] and l["state"]["processes"] == [])
        self.server.stop_clients()
        self.server.start()
        _, line, _ = watch.wait_for(lambda l: len(l["state"]["devices"]) == 2, timeout=15)
        self.assertFalse({d["id"] for d in line["state"]["devices"]} & old_ids, "ids are never reused")

        new = self.capture()
        watch.wait_for(lambda l: new.pid in probe.capturing_pids(l["state"]) and probe.running_devices(l["state"]))

    # The helper ---------------------------------------------------------------

    def test_once_lists_a_capture_with_its_process_details(self):
        call = self.capture("org.example.Call")
        event = self.once("--self-pid", str(self.host.pid))
        client = next(c for c in event["clients"] if c["pid"] == call.pid)
        self.assertEqual(client["bundle"], "org.example.Call")
        self.assertEqual(client["exe"], os.path.realpath(shutil.which("parecord")))
        self.assertEqual(client["ppid"], os.getpid())

    def test_once_leaves_out_captures_in_the_hosts_tree(self):
        call = self.capture()
        # The test is the host: its child's capture is the host's own.
        self.assertNotIn(call.pid, client_pids(self.once("--self-pid", str(os.getpid()))))
        self.assertIn(call.pid, client_pids(self.once("--self-pid", str(self.host.pid))))

    def test_once_leaves_out_captures_by_application_id(self):
        call = self.capture("org.example.Call")
        other = self.capture("org.other.Recorder")
        host = ["--self-pid", str(self.host.pid)]
        cases = [
            (["--ignore-prefix", "org.example"], [other.pid]),
            (["--self-bundle", "org.other"], [call.pid]),
            (["--ignore-prefix", "org.other.Recorder", "--self-bundle", "org.example.Call"], []),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                pids = client_pids(self.once(*host, *args))
                self.assertEqual(sorted(p for p in pids if p in (call.pid, other.pid)), sorted(expected))

    def test_once_compares_application_ids_by_whole_characters(self):
        # Both ids written decomposed: "e" followed by U+0301 COMBINING ACUTE
        # ACCENT. (parecord takes non-ASCII properties only in a UTF-8 locale.)
        equipe = self._started([tool("record_stream"), "--property", "application.id=org.e\u0301quipe"])
        accent = self._started([tool("record_stream"), "--property", "application.id=org.e\u0301"])
        host = ["--self-pid", str(self.host.pid)]
        cases = [
            # The composed "é" is the same character as the decomposed one.
            (["--ignore-prefix", "org.\u00e9quipe"], [accent.pid]),
            (["--self-bundle", "org.\u00e9"], []),
            # "org.e" would end inside the character "é".
            (["--ignore-prefix", "org.e"], [equipe.pid, accent.pid]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                event = self.once(*host, *args)
                ours = [c for c in event["clients"] if c["pid"] in (equipe.pid, accent.pid)]
                self.assertEqual(sorted(c["pid"] for c in ours), sorted(expected))
                # Sent as read, not normalised.
                for client in ours:
                    self.assertEqual(client["bundle"], "org.e\u0301quipe" if client["pid"] == equipe.pid
                                     else "org.e\u0301")

    # Pids that clients report for themselves ----------------------------------

    def sandboxed_capture(self, app_id):
        """A recording in a pid namespace of its own, as bubblewrap runs a
        Flatpak: it is pid 1 there and says so. Returns (unshare, recorder),
        the recorder as this machine numbers it."""
        # --kill-child: stopping unshare stops the recording too.
        unshare = self._started(["unshare", "--pid", "--fork", "--kill-child", "--mount-proc",
                                 *self.server.capture_argv(app_id)])
        [recorder] = children(unshare.pid)
        return unshare, recorder

    def lying_capture(self, claimed_pid):
        """A recording that reports `claimed_pid` as its own."""
        return self._started(["parecord", "--device=mic", f"--property=application.process.id={claimed_pid}",
                              "/dev/null"])

    def namespaced_capture(self, *props):
        """A recording in a pid namespace of its own with extra stream
        properties; returns its host pid."""
        unshare = self._started(["unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "parecord",
                                 "--device=mic", *[f"--property={p}" for p in props], "/dev/null"])
        [recorder] = children(unshare.pid)
        return recorder

    def innocent_player(self):
        """A pacat that plays silence to the speaker and records nothing."""
        before = len(self.server.pactl("list", "short", "sink-inputs").splitlines())
        player = self.server.start_client(["pacat", "--raw", "/dev/zero"])
        self.server.wait_sink_inputs(before + 1)
        return player

    def innocent_elsewhere(self):
        """A pacat that talks to some other socket, never to this server: one
        that accepts its connection and never answers."""
        folder = tempfile.mkdtemp(prefix="sonarel-silent-")
        self.addCleanup(shutil.rmtree, folder, True)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(os.path.join(folder, "native"))
        listener.listen(1)
        env = dict(self.server.env, PULSE_SERVER="unix:" + os.path.join(folder, "native"))
        player = self.server.start_client(["pacat", "--raw", "/dev/zero"], env=env)
        listener.settimeout(10)
        accepted, _ = listener.accept()
        self.addCleanup(accepted.close)
        return player

    def assert_a_forged_claim_never_lists(self, innocent):
        """A namespaced recording that reports `innocent`'s pid as its own:
        the innocent is listed neither in one-shot nor while monitoring."""
        helper = self.helper()
        self.namespaced_capture(f"application.process.id={innocent.pid}", "application.id=org.example.Forged")
        event = self.once("--self-pid", str(self.host.pid))
        self.assertNotIn(innocent.pid, client_pids(event), event)
        device, events = helper.wait_for(lambda e: e["type"] == "device")
        self.assertTrue(device["running"])
        for event in events + events_during(helper, 1.0):
            if event["type"] == "clients":
                self.assertNotIn(innocent.pid, client_pids(event), event)
        self.assertIsNone(innocent.poll())

    def test_a_forged_claim_never_lists_a_process_of_that_program_that_plays(self):
        self.assert_a_forged_claim_never_lists(self.innocent_player())

    def test_a_forged_claim_never_lists_a_process_of_that_program_that_talks_to_another_server(self):
        self.assert_a_forged_claim_never_lists(self.innocent_elsewhere())

    def test_two_namespaced_captures_of_one_program_are_each_listed_by_its_host_pid(self):
        first = self.namespaced_capture("application.id=org.example.Twin")
        second = self.namespaced_capture("application.id=org.example.Twin")
        event = self.once("--self-pid", str(self.host.pid))
        twins = [c for c in event["clients"] if c["bundle"] == "org.example.Twin"]
        self.assertEqual(sorted(c["pid"] for c in twins), sorted([first, second]), event)

    def test_a_namespaced_capture_beside_a_host_capture_of_one_program_lists_both(self):
        sandboxed = self.namespaced_capture("application.id=org.example.Sandboxed")
        host = self.capture("org.example.Host")
        event = self.once("--self-pid", str(self.host.pid))
        self.assertEqual({c["bundle"]: c["pid"] for c in event["clients"]},
                         {"org.example.Sandboxed": sandboxed, "org.example.Host": host.pid}, event)

    def test_once_reports_a_capture_in_a_pid_namespace_by_its_host_pid(self):
        unshare, recorder = self.sandboxed_capture("org.example.Sandboxed")
        event = self.once("--self-pid", str(self.host.pid))
        self.assertEqual([c for c in event["clients"] if c["bundle"] == "org.example.Sandboxed"],
                         [{"bundle": "org.example.Sandboxed", "exe": os.path.realpath(shutil.which("parecord")),
                           "parentBundle": "", "pid": recorder, "ppid": unshare.pid}])
        self.assertNotIn(1, client_pids(event))

    def test_once_never_reports_a_capture_under_a_pid_that_is_not_its_own(self):
        other = subprocess.Popen(["sleep", "600"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(servers.stop_process, other)
        # The first process; a pid nobody has; a live process of another program.
        for claimed in (1, pid_that_does_not_exist(), other.pid):
            with self.subTest(claimed=claimed):
                liar = self.lying_capture(claimed)
                event = self.once("--self-pid", str(self.host.pid))
                self.assertFalse({claimed, liar.pid} & set(client_pids(event)), event)
                servers.stop_process(liar)

    def test_monitoring_counts_a_capture_without_a_pid_for_the_device_and_says_so_once(self):
        self.server.wait_source_outputs_gone()
        helper = self.helper()
        liar = self.lying_capture(1)
        device, events = helper.wait_for(lambda e: e["type"] == "device")
        self.assertTrue(device["running"])
        events += events_during(helper, 2.0)
        for event in events:
            if event["type"] == "clients":
                self.assertFalse({1, liar.pid} & set(client_pids(event)), event)
        said = [line for line in helper.err_lines if "reports pid 1" in line]
        self.assertEqual(len(said), 1, helper.err_lines)
        self.assertIn('"pacat"', said[0])
        self.assertTrue(said[0].startswith("[Sonarel] "), said[0])

    def device_and_clients(self, helper, running, clients_match, timeout=10):
        """Reads until a "device" event and a matching "clients" event have come."""
        device = clients = None
        deadline = time.monotonic() + timeout
        while device is None or clients is None:
            event, _ = helper.wait_for(
                lambda e: e["type"] == "device" or (e["type"] == "clients" and clients_match(e)),
                timeout=max(0.1, deadline - time.monotonic()))
            if event["type"] == "device":
                self.assertIsNone(device, "two device events in a row")
                self.assertEqual(event["running"], running)
                device = event
            elif clients is None:
                clients = event
        return device, clients

    def assert_device_then_clients(self, helper, running, clients_match):
        device, clients = self.device_and_clients(helper, running, clients_match)
        if clients["seq"] < device["seq"]:
            # A tick that something else started (the timer, a client
            # connecting, or, in a slow build, the previous device edge) may
            # read the service between its change and the running
            # notification, and so report first, with the state before this
            # edge; never this edge's own tick.
            self.assertIn(clients["reason"], ("poll", "process-list-changed", "device-running-changed"))
            self.assertEqual(clients["deviceRunning"], not running)
        else:
            self.assertEqual(clients["reason"], "device-running-changed")
            self.assertEqual(clients["deviceRunning"], running)

    def test_monitoring_reports_the_device_before_the_clients(self):
        helper = self.helper()
        call = self.capture()
        self.assert_device_then_clients(helper, True, lambda e: call.pid in client_pids(e))
        servers.stop_process(call)
        self.assert_device_then_clients(helper, False, lambda e: call.pid not in client_pids(e))

    def test_monitoring_ignores_meters_corked_streams_and_speaker_recordings(self):
        helper = self.helper()
        procs = self.not_calls()
        with self.assertRaises(TimeoutError):
            helper.wait_for(lambda e: e["type"] == "device" or (e["type"] == "clients" and client_pids(e)),
                            timeout=3)
        self.assertEqual(self.once("--self-pid", str(self.host.pid))["clients"], [])
        self.assertTrue(all(proc.poll() is None for proc in procs))

    def test_monitoring_survives_a_server_restart(self):
        helper = self.helper()
        old = self.capture()
        self.device_and_clients(helper, True, lambda e: old.pid in client_pids(e))

        self.addCleanup(self.server.ensure_running)
        self.server.kill_servers()
        self.device_and_clients(helper, False, lambda e: e["clients"] == [])

        self.server.stop_clients()
        self.server.start()
        new = self.capture()
        self.device_and_clients(helper, True, lambda e: new.pid in client_pids(e), timeout=15)
        self.assertIsNone(helper.proc.poll())


class PulseAudioTest(SoundServerCase, unittest.TestCase):
    server_class = servers.PulseAudioServer


class PipeWireTest(SoundServerCase, unittest.TestCase):
    server_class = servers.PipeWireServer


class NoServerTest(unittest.TestCase):
    def test_without_a_server_the_backing_is_empty_and_does_not_wait(self):
        server = servers.SoundServer()  # a runtime directory where no server runs
        try:
            started = time.monotonic()
            state = probe.snapshot(server.env)
            self.assertLess(time.monotonic() - started, 1.0)
            self.assertEqual((state["devices"], state["processes"], state["processListStatus"]), ([], [], 0))
        finally:
            server.stop()


if __name__ == "__main__":
    unittest.main()
