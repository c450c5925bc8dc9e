"""Monitoring mode of the built binary on a machine without a sound server:
the greeting, the forced initial report and the heartbeats."""
import unittest

from helper_process import Helper
from test_once import bare_env


class MonitoringWithoutServers(unittest.TestCase):
    def test_initial_report_then_heartbeats(self):
        helper = Helper(["--slow-ms", "500"], env=bare_env())
        try:
            hello = helper.next_event(timeout=10)
            self.assertEqual(hello["type"], "hello")
            initial = helper.next_event(timeout=10)
            self.assertEqual(initial["type"], "clients")
            self.assertEqual(initial["reason"], "initial")
            self.assertEqual(initial["seq"], 1)
            self.assertFalse(initial["heartbeat"])
            self.assertEqual(initial["clients"], [])

            beat = helper.next_event(timeout=15)
            self.assertEqual(beat["reason"], "poll")
            self.assertTrue(beat["heartbeat"])
            self.assertEqual(beat["seq"], 2)
            # The first poll at least 10 s after the report, polls every 500 ms.
            self.assertGreaterEqual(beat["t"] - initial["t"], 10000)
            self.assertLess(beat["t"] - initial["t"], 12000)
            self.assertTrue(any(l == "[Sonarel] input devices bound: 0 of 0" for l in helper.err_lines),
                            helper.err_lines)
        finally:
            helper.stop()


if __name__ == "__main__":
    unittest.main()
