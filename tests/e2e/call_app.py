"""A call application for the tests that serve windows from their own local
peers: a Python parent that runs a real capture as its child on a private
PulseAudio (one per test class), and a host process standing for the
helper's parent."""
import subprocess
import sys
import tempfile

import sound_servers as servers

# The call application: it runs the capture as its child and stays until its
# standard input closes.
CALL_APP = ("import subprocess, sys\n"
            "capture = subprocess.Popen(sys.argv[1:])\n"
            "print(capture.pid, flush=True)\n"
            "sys.stdin.read()\n"
            "capture.terminate(); capture.wait()\n")


class CallAppCase:
    """Mixin for unittest.TestCase classes: `folder` (a temporary folder named
    after `folder_prefix`), `host`, `app` and its child `capture_pid`, which
    the sound server lists before the test begins."""

    folder_prefix = "sonarel-"

    @classmethod
    def setUpClass(cls):
        cls.sound = servers.PulseAudioServer().start()

    @classmethod
    def tearDownClass(cls):
        cls.sound.stop()
        servers.reap_orphans()

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory(prefix=self.folder_prefix)
        self.addCleanup(self.folder.cleanup)
        self.host = subprocess.Popen(["sleep", "600"])
        self.addCleanup(servers.stop_process, self.host)
        self.addCleanup(servers.reap_orphans)
        before = len(self.sound.running_source_outputs())
        self.app = subprocess.Popen([sys.executable, "-c", CALL_APP, *self.sound.capture_argv("org.example.Meet")],
                                    env=self.sound.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(self.stop_app)
        self.capture_pid = int(self.app.stdout.readline())
        self.sound.wait_source_outputs(before + 1)

    def stop_app(self):
        self.app.stdin.close()
        self.app.wait(timeout=10)
        self.app.stdout.close()
