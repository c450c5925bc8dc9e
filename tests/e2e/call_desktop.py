"""A private desktop for the end-to-end tests of whole calls: one PulseAudio
and one Xvfb (under openbox when asked) per test class, and call
applications on it: an X client with windows that runs a capture as its
child, as call applications record below the process that owns the window."""
import json
import subprocess

import sound_servers as servers
from helper_process import tool
from x_servers import LineReader, Openbox, Xvfb


class CallDesktop:
    """Mixin for unittest.TestCase classes; `env` reaches both servers."""

    with_window_manager = False

    @classmethod
    def setUpClass(cls):
        cls.sound = servers.PulseAudioServer().start()
        cls.xvfb = Xvfb()
        cls.wm = Openbox(cls.xvfb) if cls.with_window_manager else None
        cls.env = dict(cls.sound.env, DISPLAY=cls.xvfb.display)

    @classmethod
    def tearDownClass(cls):
        if cls.wm:
            cls.wm.stop()
        cls.xvfb.stop()
        cls.sound.stop()
        servers.reap_orphans()

    def start_call_app(self, window_args, capture_argv, env=None):
        """x_window_client with window_args, running capture_argv as its child,
        once the server lists the new capture; stopped at cleanup. Returns the
        process and its report (pid, child, windows)."""
        before = len(self.sound.running_source_outputs())
        app = subprocess.Popen([tool("x_window_client"), *window_args, "--", *capture_argv], env=env or self.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(self.stop_app, app)
        report = json.loads(LineReader(app.stdout, "x_window_client").read_line())
        self.sound.wait_source_outputs(before + 1)
        return app, report

    @staticmethod
    def stop_app(app):
        """Ends the application (and so its capture); idempotent."""
        if not app.stdin.closed:
            app.stdin.close()
        try:
            app.wait(timeout=10)
        except subprocess.TimeoutExpired:
            app.kill()
            app.wait()
        if not app.stdout.closed:
            app.stdout.close()
