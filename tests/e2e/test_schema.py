"""Every line that real runs of the helper write is an event that the
published schema (docs/events.schema.json) accepts and that fits the line
budget: a one-shot run with and without servers, monitoring through a call
with its window, and a snapshot so large that the helper trims it."""
import copy
import json
import os
import shutil
import subprocess
import unittest

import jsonschema

import sound_servers as servers
from call_desktop import CallDesktop
from helper_process import Helper, run_once_lines
from test_once import bare_env

servers.become_subreaper()

SCHEMA_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "events.schema.json")
LINE_BUDGET = 196608


def load_validator():
    with open(SCHEMA_PATH, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


VALIDATOR = load_validator()


class SchemaCase(unittest.TestCase):
    def assert_valid_lines(self, lines):
        """Each raw line: within the budget, and an event the schema accepts."""
        for line in lines:
            self.assertLessEqual(len(line.encode("utf-8")), LINE_BUDGET)
            event = json.loads(line)
            errors = sorted(VALIDATOR.iter_errors(event), key=lambda e: list(e.path))
            self.assertEqual(errors, [], f"{[e.message for e in errors]} in {line[:400]}")


class SchemaItself(SchemaCase):
    """The schema has teeth: it rejects what the protocol rules out."""

    def test_rejects_events_outside_the_protocol(self):
        lines, _, status = run_once_lines(["--self-pid", "77"], bare_env())
        self.assertEqual(status, 0)
        self.assert_valid_lines(lines)
        hello, clients = (json.loads(line) for line in lines)
        client = {"pid": 4242, "ppid": 1, "bundle": "org.example.Call", "parentBundle": "", "exe": "/usr/bin/call"}
        window = {"pid": 4242, "owner": "Call", "title": "Standup"}

        def changed(event, **changes):
            result = copy.deepcopy(event)
            for key, value in changes.items():
                if value is None:
                    del result[key]
                else:
                    result[key] = value
            return result

        accepted = [
            changed(clients, clients=[client] * 64, windows=[window] * 48, reason="poll", seq=9, heartbeat=True),
            {"type": "device", "t": 1700000000000, "seq": 2, "reason": "device-running-changed", "running": True},
        ]
        rejected = {
            "unknown type": changed(hello, type="goodbye"),
            "hello without version": changed(hello, version=None),
            "hello of another version": changed(hello, version=2),
            "extra key": changed(hello, extra=1),
            "pid as text": changed(hello, selfPid="77"),
            "65 clients": changed(clients, clients=[client] * 65),
            "49 windows": changed(clients, windows=[window] * 49),
            "unknown reason": changed(clients, reason="timer"),
            "one-shot with seq 2": changed(clients, seq=2),
            "client without exe": changed(clients, clients=[{k: v for k, v in client.items() if k != "exe"}]),
            "client pid 0": changed(clients, clients=[dict(client, pid=0)]),
            "relative exe": changed(clients, clients=[dict(client, exe="bin/call")]),
            "untitled window": changed(clients, windows=[dict(window, title="")]),
            "title over 256": changed(clients, windows=[dict(window, title="x" * 257)]),
            "device with a clients reason": {"type": "device", "t": 1, "seq": 1, "reason": "poll", "running": True},
            "device without running": {"type": "device", "t": 1, "seq": 1, "reason": "devices-changed"},
        }
        for event in accepted:
            self.assertTrue(VALIDATOR.is_valid(event), event)
        for name, event in rejected.items():
            with self.subTest(name):
                self.assertFalse(VALIDATOR.is_valid(event))


class RealRuns(CallDesktop, SchemaCase):
    def setUp(self):
        # The helper's host: the captures below run outside its process tree.
        self.host = subprocess.Popen(["sleep", "600"])
        self.addCleanup(servers.reap_orphans)
        self.addCleanup(servers.stop_process, self.host)
        self.addCleanup(self.sound.stop_clients)

    def test_one_shot_without_servers(self):
        lines, _, status = run_once_lines([], bare_env())
        self.assertEqual(status, 0)
        self.assertEqual(len(lines), 2)
        self.assert_valid_lines(lines)

    def test_one_shot_and_monitoring_through_a_call(self):
        title = "Weekly sync \u2014 Meeting"
        helper = Helper(["--self-pid", str(self.host.pid)], env=self.env)
        self.addCleanup(helper.stop)
        helper.wait_for(lambda e: e["type"] == "clients" and e["reason"] == "initial")

        app, _ = self.start_call_app(["--window", "--net-name", title, "--class", "meet", "MeetApp"],
                                       self.sound.capture_argv(app_id="org.example.Meet"))
        window = {"pid": app.pid, "owner": "MeetApp", "title": title}
        helper.wait_for(lambda e: e["type"] == "clients" and window in e["windows"])
        lines, _, status = run_once_lines(["--self-pid", str(self.host.pid)], self.env)
        self.assertEqual(status, 0)
        self.assertIn(window, json.loads(lines[1])["windows"])
        self.assert_valid_lines(lines)

        self.stop_app(app)
        # The stopped capture's clients report may come before or after the
        # device edge; both must come.
        seen = set()

        def ended(event):
            if event["type"] == "device" and not event["running"]:
                seen.add("device")
            if event["type"] == "clients" and not event["clients"]:
                seen.add("clients")
            return seen == {"device", "clients"}

        helper.wait_for(ended)
        self.assertEqual({json.loads(line)["type"] for line in helper.lines}, {"hello", "clients", "device"})
        self.assert_valid_lines(helper.lines)

    def test_trimmed_over_budget_snapshot(self):
        # Application ids, executable paths and window titles of characters
        # that take three bytes in UTF-8, each beyond its length cap: 56
        # captures and 48 windows make about 220 KB of JSON.
        wide = "\u4f1a\u8bae"  # 会议
        app_id = "org.example." + wide * 300
        deep = os.path.join(self.sound.dir, *[wide * 40] * 7)
        os.makedirs(deep)
        recorder = os.path.join(deep, "parecord")
        shutil.copy(shutil.which("parecord"), recorder)
        capture = [recorder, "--device=mic", f"--property=application.id={app_id}", "/dev/null"]
        # parecord reads its arguments in the locale's encoding.
        utf8 = dict(self.env, LC_ALL="C.UTF-8")
        self.start_call_app(["--window", "--net-name", wide * 200, "--class", "meet", wide * 40, "--count", "48"],
                              capture, env=utf8)
        self.sound.start_recordings(capture, 55, log_name="wide-parecord", env=utf8)

        lines, stderr, status = run_once_lines(["--self-pid", str(self.host.pid)], self.env)
        self.assertEqual(status, 0)
        self.assertEqual(len(lines), 2, stderr)
        self.assert_valid_lines(lines)
        snapshot = json.loads(lines[1])
        self.assertEqual(len(snapshot["clients"]), 8)
        self.assertEqual({c["exe"] for c in snapshot["clients"]}, {""})
        self.assertEqual(snapshot["windows"], [])
        self.assertEqual({c["bundle"] for c in snapshot["clients"]}, {app_id[:512]})
        self.assertIn(f"[Sonarel] snapshot over budget ({len(lines[1].encode('utf-8'))} bytes after trimming); "
                      "titles dropped for this sample", stderr)


if __name__ == "__main__":
    unittest.main()
