"""Hyprland's and niri's window lists, from replies recorded in the formats
their IPC documentation gives, served by the test on local sockets where the
compositors listen; a real capture's parent owns the first window."""
import json
import os
import time
import unittest

import sound_servers as servers
from call_app import CallAppCase
from helper_process import run_once
from hostile_peers import IpcPeer

REPLIES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "replies")


def setUpModule():
    servers.become_subreaper()


class CompositorIpc(CallAppCase, unittest.TestCase):
    folder_prefix = "sonarel-ipc-"

    def recorded(self, name, pids):
        """A recorded reply with its windows' pids replaced, in order, by `pids`."""
        with open(os.path.join(REPLIES, name)) as f:
            document = json.load(f)
        windows = document if isinstance(document, list) else document["Ok"]["Windows"]
        for window, pid in zip(windows, pids):
            window["pid"] = pid
        return json.dumps(document).encode()

    def serve(self, path, request_end, reply):
        server = IpcPeer(path, request_end, reply)
        self.addCleanup(server.stop)
        return server

    def once(self, **env):
        base = {k: v for k, v in self.sound.env.items()
                if k not in ("SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE", "NIRI_SOCKET", "WAYLAND_DISPLAY")}
        events, err, status = run_once(["--self-pid", str(self.host.pid)], env=dict(base, **env))
        self.assertEqual(status, 0, err)
        self.assertEqual([e["type"] for e in events], ["hello", "clients"])
        event = events[1]
        self.assertEqual([c["ppid"] for c in event["clients"] if c["pid"] == self.capture_pid], [self.app.pid])
        return event, err

    def hyprland(self, reply):
        # Where current versions listen: the sound server's private runtime folder stands for the session's.
        path = os.path.join(self.sound.runtime, "hypr", "sig_1700000000_1234", ".socket.sock")
        server = self.serve(path, lambda request: request == b"j/clients", reply)
        return server, {"HYPRLAND_INSTANCE_SIGNATURE": "sig_1700000000_1234"}

    def niri(self, reply):
        path = os.path.join(self.folder.name, "niri.wayland-1.1234.sock")
        server = self.serve(path, lambda request: request.endswith(b"\n"), reply)
        return server, {"NIRI_SOCKET": path}

    def test_hyprland_clients_with_their_exact_pids(self):
        reply = self.recorded("hyprland-clients.json", [self.app.pid, 999999])
        server, env = self.hyprland(lambda request: reply)
        event, err = self.once(**env)
        self.assertIn({"pid": self.app.pid, "owner": "org.example.Meet", "title": "Weekly sync - Meet"},
                      event["windows"])
        self.assertTrue(event["windowTitles"])
        self.assertEqual(server.requests, [b"j/clients", b"j/clients"])
        # A one-shot run names no sources: the windows above show which answered.
        self.assertFalse([line for line in err if line.startswith("[Sonarel] windows:")], err)

    def test_niri_windows_with_their_exact_pids(self):
        reply = self.recorded("niri-windows.json", [self.app.pid, self.app.pid]) + b"\n"
        server, env = self.niri(lambda request: reply)
        event, err = self.once(**env)
        # The second window has no title: not reported.
        self.assertEqual([w for w in event["windows"] if w["pid"] == self.app.pid],
                         [{"pid": self.app.pid, "owner": "org.example.Meet", "title": "Weekly sync - Meet"}])
        # The startup probe, then the snapshot.
        self.assertEqual([json.loads(r) for r in server.requests], ["Windows", "Windows"])
        # A one-shot run names no sources: the windows above show which answered.
        self.assertFalse([line for line in err if line.startswith("[Sonarel] windows:")], err)

    def test_a_compositor_that_fails_or_stays_silent_gives_no_windows_and_the_snapshot_still_comes(self):
        # A silent compositor is asked once: the snapshot waits once more for
        # the probe's request still under way.
        cases = [
            ("niri error", self.niri, lambda request: b'{"Err":"no such request"}\n', 2),
            ("Hyprland error", self.hyprland, lambda request: b"unknown request", 2),
            ("niri silent", self.niri, lambda request: None, 1),
            ("Hyprland silent", self.hyprland, lambda request: None, 1),
        ]
        for name, compositor, reply, requests in cases:
            with self.subTest(name):
                server, env = compositor(reply)
                event, err = self.once(**env)
                self.assertEqual(event["windows"], [])
                self.assertFalse(event["windowTitles"])
                self.assertEqual(len(server.requests), requests)
                self.assertFalse(any(line.startswith("[Sonarel] windows:") for line in err), err)
                server.stop()

    # The start-up probe misses the deadline, and the compositor answers a
    # little after it: the one-shot snapshot waits for that answer.
    def test_a_compositor_that_answers_just_after_the_probe_deadline_is_in_the_snapshot(self):
        reply = self.recorded("hyprland-clients.json", [self.app.pid, 999999])

        def late(request):
            time.sleep(0.3)
            return reply

        server, env = self.hyprland(late)
        event, err = self.once(**env)
        self.assertIn({"pid": self.app.pid, "owner": "org.example.Meet", "title": "Weekly sync - Meet"},
                      event["windows"])
        self.assertTrue(event["windowTitles"])


if __name__ == "__main__":
    unittest.main()
