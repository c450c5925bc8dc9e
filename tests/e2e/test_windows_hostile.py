"""Window sources are outside input: hostile local peers standing in for a
compositor (tests/e2e/hostile_peers.py) cost the helper bounded time, memory
and descriptors, and calls are still reported. Sizes, times and memory are
figures of scripts/faults; here only what the helper does is checked."""
import os
import time
import unittest

import sound_servers as servers
from call_app import CallAppCase
from helper_process import Helper, run_once
from hostile_peers import IpcPeer, WaylandPeer, deep_array, flood_array, framed_sway, sway_request_end

# The reply of the issue that found it: just under the old 16 MiB cap.
FLOOD_BYTES = 15_900_000


def setUpModule():
    servers.become_subreaper()


def is_clients(event):
    return event["type"] == "clients"


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class HostilePeers(CallAppCase, unittest.TestCase):
    folder_prefix = "sonarel-hostile-"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Built once: the replies are large.
        cls.flood = flood_array(FLOOD_BYTES)
        cls.deep = deep_array(FLOOD_BYTES)

    def base_env(self, **extra):
        env = {k: v for k, v in self.sound.env.items()
               if k not in ("SWAYSOCK", "HYPRLAND_INSTANCE_SIGNATURE", "NIRI_SOCKET", "WAYLAND_DISPLAY", "DISPLAY")}
        # No Wayland display unless a test names one.
        env["WAYLAND_DISPLAY"] = os.path.join(self.folder.name, "no-display")
        env.update(extra)
        return env

    def ipc_peer(self, kind, reply):
        """(peer, environment) of a Hyprland, niri or sway socket that answers `reply`; a fresh one each time."""
        self.peers = getattr(self, "peers", 0) + 1
        folder = os.path.join(self.folder.name, str(self.peers))
        os.mkdir(folder)
        if kind == "Hyprland":
            # Where current versions listen: the sound server's private runtime folder stands for the session's.
            signature = f"sig_{os.getpid()}_{self.peers}"
            path = os.path.join(self.sound.runtime, "hypr", signature, ".socket.sock")
            peer = IpcPeer(path, lambda request: request == b"j/clients", lambda request: reply)
            env = {"HYPRLAND_INSTANCE_SIGNATURE": signature}
        elif kind == "niri":
            path = os.path.join(folder, "niri.sock")
            peer = IpcPeer(path, lambda request: request.endswith(b"\n"), lambda request: reply + b"\n")
            env = {"NIRI_SOCKET": path}
        else:
            path = os.path.join(folder, "sway-ipc.sock")
            peer = IpcPeer(path, sway_request_end, lambda request: framed_sway(reply))
            env = {"SWAYSOCK": path}
        self.addCleanup(peer.stop)
        return peer, env

    def assert_capture_reported(self, event):
        self.assertEqual([c["ppid"] for c in event["clients"] if c["pid"] == self.capture_pid], [self.app.pid])

    def said_over_limit(self, kind, reply, why):
        """The "over a limit" lines of a monitoring helper against a peer that answers `reply`, after a few reports."""
        peer, env = self.ipc_peer(kind, reply)
        helper = Helper(["--self-pid", str(self.host.pid), "--fast-ms", "200", "--fast-window-ms", "60000"],
                        env=self.base_env(**env))
        self.addCleanup(helper.stop)
        for _ in range(3):
            event, _ = helper.wait_for(is_clients)
            self.assert_capture_reported(event)
        peer.stop()
        return [line for line in helper.err_lines if f"over a limit ({why})" in line]

    # A reply of `[{},{},…]` or of deep nesting just under the old cap: the
    # one-shot snapshot comes (the guard of run_once is 20 s), with the
    # capture and without the peer's windows; when monitoring, the peer is
    # said to be over a limit once. A one-shot run writes no diagnostic of
    # its own.
    def test_a_flood_or_deep_reply_is_refused_and_the_snapshot_still_comes(self):
        for kind in ("Hyprland", "niri", "sway"):
            for shape in ("flood", "deep"):
                with self.subTest(kind=kind, shape=shape):
                    peer, env = self.ipc_peer(kind, self.flood if shape == "flood" else self.deep)
                    events, err, status = run_once(["--self-pid", str(self.host.pid)], env=self.base_env(**env))
                    self.assertEqual(status, 0, err)
                    self.assertEqual([e["type"] for e in events], ["hello", "clients"])
                    self.assert_capture_reported(events[1])
                    self.assertEqual(events[1]["windows"], [])
                    self.assertEqual([line for line in err if "over a limit" in line], [], err)
                    peer.stop()
            with self.subTest(kind=kind, mode="monitoring"):
                said = self.said_over_limit(kind, self.deep, "reply over 1048576 bytes")
                self.assertEqual(len(said), 1, said)

    def test_a_reply_within_the_cap_but_past_the_parse_limits_is_refused(self):
        cases = [("flood", flood_array(900_000), "more than 100000 JSON values"),
                 ("deep", deep_array(1000), "JSON nested deeper than 64 levels")]
        for kind in ("Hyprland", "niri"):
            for shape, reply, why in cases:
                with self.subTest(kind=kind, shape=shape):
                    peer, env = self.ipc_peer(kind, reply)
                    events, err, status = run_once(["--self-pid", str(self.host.pid)], env=self.base_env(**env))
                    self.assertEqual(status, 0, err)
                    self.assert_capture_reported(events[1])
                    # Refused once: not asked again within the retry delay.
                    self.assertEqual(len(peer.requests), 1)
                    peer.stop()
                with self.subTest(kind=kind, shape=shape, mode="monitoring"):
                    self.assertEqual(len(self.said_over_limit(kind, reply, why)), 1)

    def wayland_helper(self, mode, **peer_args):
        path = os.path.join(self.folder.name, "wayland-hostile")
        peer = WaylandPeer(path, mode, **peer_args)
        self.addCleanup(peer.stop)
        helper = Helper(["--self-pid", str(self.host.pid), "--fast-ms", "200", "--fast-window-ms", "60000"],
                        env=self.base_env(WAYLAND_DISPLAY=path))
        self.addCleanup(helper.stop)
        helper.wait_for(is_clients)
        return peer, helper

    def reports_for(self, helper, seconds):
        """Every report of the next `seconds`; each of them lists the capture."""
        end = time.monotonic() + seconds
        reports = []
        while time.monotonic() < end:
            event, _ = helper.wait_for(is_clients, timeout=5)
            self.assert_capture_reported(event)
            reports.append(event)
        return reports

    def test_a_display_without_the_toplevel_list_keeps_no_connection(self):
        peer, helper = self.wayland_helper("none")
        self.reports_for(helper, 1.5)
        self.assertGreaterEqual(peer.served, 1)
        self.assertEqual(peer.open_connections, 0)
        # Asked again only after a while, not at every report.
        self.assertEqual(peer.served, 1)

    def test_a_flood_of_toplevels_drops_the_connection_once_said(self):
        peer, helper = self.wayland_helper("flood", per_roundtrip=3000)
        reports = self.reports_for(helper, 3.0)
        self.assertGreater(len(reports), 3)
        self.assertTrue(all(event["windows"] == [] for event in reports))
        said = [line for line in helper.err_lines if "over a limit" in line]
        self.assertEqual(said, ["[Sonarel] wlr foreign toplevels over a limit (more than 1024 toplevels); "
                                "asked again in 10 s"])
        self.assertEqual(peer.open_connections, 0)

    def test_descriptors_parked_by_the_display_are_let_go(self):
        peer, helper = self.wayland_helper("park", per_roundtrip=1000)
        self.reports_for(helper, 2.0)
        self.assertLess(open_descriptors(helper.proc.pid), 64)
        self.assertEqual(peer.open_connections, 0)
        said = [line for line in helper.err_lines if "over a limit" in line]
        self.assertEqual(said, ["[Sonarel] wlr foreign toplevels over a limit (more than 16 descriptors received); "
                                "asked again in 10 s"])


if __name__ == "__main__":
    unittest.main()
