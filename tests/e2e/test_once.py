"""The one-shot mode of the built binary, on a machine without servers."""
import os
import unittest

from helper_process import run_once

HELLO_KEYS = ["processObjects", "selfPid", "startedAt", "type", "version", "windowTitles"]
CLIENTS_KEYS = ["clients", "deviceRunning", "heartbeat", "reason", "seq", "t", "type", "windowTitles", "windows"]


def bare_env():
    """No sound server and no display to be found."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "PULSE_SERVER", "WAYLAND_DISPLAY")}
    env["XDG_RUNTIME_DIR"] = "/nonexistent-sonarel-test"
    env["HOME"] = "/nonexistent-sonarel-test"
    return env


class OnceWithoutServers(unittest.TestCase):
    def test_writes_hello_then_one_clients_event_and_exits_zero(self):
        events, stderr, status = run_once(["--self-pid", "77", "--fast-ms", "1"], env=bare_env())
        self.assertEqual(status, 0)
        self.assertEqual(len(events), 2, events)
        hello, clients = events
        self.assertEqual(list(hello.keys()), HELLO_KEYS)
        self.assertEqual(hello["type"], "hello")
        self.assertEqual(hello["selfPid"], 77)
        # The sound-server backing offers process objects even while no server
        # answers, so monitoring picks a server up when it comes.
        self.assertTrue(hello["processObjects"])
        self.assertFalse(hello["windowTitles"])
        self.assertEqual(sorted(clients.keys()), sorted(CLIENTS_KEYS))
        self.assertEqual(clients["type"], "clients")
        self.assertEqual(clients["seq"], 1)
        self.assertEqual(clients["reason"], "once")
        self.assertEqual(clients["clients"], [])
        self.assertEqual(clients["windows"], [])
        self.assertFalse(clients["deviceRunning"])
        self.assertFalse(clients["heartbeat"])
        self.assertFalse(clients["windowTitles"])
        self.assertGreaterEqual(clients["t"], hello["startedAt"])
        self.assertTrue(any("Sonarel helper v1 starting" in line for line in stderr), stderr)


if __name__ == "__main__":
    unittest.main()
