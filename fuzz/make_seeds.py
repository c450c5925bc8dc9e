#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target under fuzz/corpus/<target>/.

Targets that read plain text get plain text. Targets that draw structured
values with libFuzzer's FuzzedDataProvider get bytes laid out as it reads
them: strings from the front, integers and booleans from the back.
"""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Provider:
    """Builds an input that FuzzedDataProvider reads back as the given values."""

    def __init__(self):
        self.front = b""
        self.back = []  # bytes in the order the provider consumes them

    def string(self, text):
        """A value of ConsumeRandomLengthString: "\\" doubled, "\\" + other ends it."""
        raw = text.encode() if isinstance(text, str) else text
        self.front += raw.replace(b"\\", b"\\\\") + b"\\ "
        return self

    def integer(self, value, low, high):
        """A value of ConsumeIntegralInRange(low, high)."""
        span, offset, consumed = high - low, 0, []
        value -= low
        while offset < 64 and (span >> offset) > 0:
            consumed.append(offset)
            offset += 8
        for shift in reversed(consumed):
            self.back.append((value >> shift) & 0xFF)
        return self

    def int64(self, value):
        return self.integer(value, -(1 << 63), (1 << 63) - 1)

    def uint32(self, value):
        return self.integer(value, 0, (1 << 32) - 1)

    def boolean(self, value):
        return self.integer(int(value), 0, 255)

    def rest(self, text):
        """What ConsumeRemainingBytesAsString returns, last of all."""
        self.front += text.encode() if isinstance(text, str) else text
        return self

    def bytes(self):
        return self.front + bytes(reversed(self.back))


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def option_parser():
    write("option_parser", "all_options",
          "\0".join(["--self-pid", "501", "--self-bundle", "com.example.Host", "--ignore-prefix", "org.example.",
                     "--once", "--fast-ms", "300", "--slow-ms", "900", "--fast-window-ms", "1000"]))
    write("option_parser", "bad_values", "\0".join(["--fast-ms", "abc", "--slow-ms", "-5", "--self-pid",
                                                    "99999999999", "--fast-ms=300", "-h", "--", ""]))
    write("option_parser", "value_missing", "--once\0--ignore-prefix")


def serializer():
    # {"clients": [{"exe": "/usr/bin/pacat", "pid": 17635}], "type": "clients", "windowTitles": true}
    p = Provider().integer(3, 0, 6)
    p.string("clients").integer(3, 0, 3).integer(1, 0, 3)
    p.integer(2, 0, 6).string("exe").integer(0, 0, 2).string("/usr/bin/pacat")
    p.string("pid").integer(1, 0, 2).int64(17635)
    p.string("type").integer(0, 0, 3).string("clients")
    p.string("windowTitles").integer(2, 0, 3).boolean(True)
    write("serializer", "clients_event", p.bytes())
    p = Provider().integer(2, 0, 6)
    p.string("title").integer(0, 0, 3).string("Weekly sync \u2014 Meeting \"q\" \\ \t\x01 \U0001F600")
    p.string("t").integer(1, 0, 3).int64(-(1 << 63))
    write("serializer", "escapes", p.bytes())
    p = Provider().integer(1, 0, 6).string(b"k\xff").integer(0, 0, 3).string(b"\xe2\x82 \xed\xa0\x80 \xc0\xaf")
    write("serializer", "invalid_utf8", p.bytes())


def clip():
    write("clip", "astral_cut", Provider().boolean(True).integer(3, -2, 300).rest("ab\U0001F600cd").bytes())
    write("clip", "title", Provider().boolean(True).integer(256, -2, 300).rest("Weekly sync \u2014 Meeting" * 12).bytes())
    write("clip", "negative", Provider().boolean(False).int64(-7).rest("x").bytes())


def proc_stat():
    def raw(name, pid, text):
        write("proc_stat", name, Provider().integer(pid, 1, 4194304).boolean(True).rest(text).bytes())
    raw("plain", 1234, "1234 (bash) S 1000 1234 1234 34816 1300 4194304 2000 0 0 0\n")
    raw("parens_in_name", 77, "77 (a) b (c)) R 5 77 77 0 -1 4194560\n")
    raw("other_pid", 77, "78 (x) S 5 0\n")
    p = Provider().integer(42, 1, 4194304).boolean(False).integer(1, 0, 4194304)
    p.string("tmux: server) Z 9").integer(ord("S"), ord("A"), ord("z")).integer(2, 0, 8).int64(5).int64(-1)
    write("proc_stat", "built", p.bytes())


def proc_status():
    write("proc_status", "host", Provider().boolean(True).rest(
        "Name:\tparecord\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t4242\nPid:\t4242\nPPid:\t4200\n"
        "Uid:\t1000\t1000\t1000\t1000\nNStgid:\t4242\nNSpid:\t4242\n").bytes())
    write("proc_status", "sandboxed", Provider().boolean(True).rest(
        "Name:\tpacat\nUid:\t0\t0\t0\t0\nNStgid:\t4243\t1\nNSpid:\t4243\t1\nNSpgid:\t4243\t1\n").bytes())
    p = Provider().boolean(False).string("a\nNSpid:\t9").integer(1000, 0, (1 << 32) - 1)
    p.integer(2, 1, 33).integer(4243, 1, 4194304).integer(1, 1, 4194304).integer(0, 0, (1 << 32) - 1)
    write("proc_status", "built", p.bytes())


def cgroup_app_id():
    def raw(name, text):
        write("cgroup_app_id", name, Provider().boolean(True).rest(text).bytes())
    raw("desktop_scope", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
        "app-gnome-org.gnome.Terminal-4821.scope\n")
    raw("snap", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
        "snap.firefox.firefox-0b9c2d6e-5c1a-4f6e-9a55-3f0bd1f4b0a7.scope\n")
    raw("v1_hierarchies", "12:pids:/user.slice/user-1000.slice/session-2.scope\n"
        "1:name=systemd:/user.slice/user-1000.slice/user@1000.service/app.slice/"
        "app-org.example.Meet\\x2dBeta@12.service\n0::/init.scope\n")
    p = Provider().boolean(False).string("org.example.Caf\u00e9-Call").boolean(True).uint32(99)
    write("cgroup_app_id", "built", p.bytes())


def flatpak_info():
    write("flatpak_info", "app", "[Application]\nname=org.example.Meet\nruntime=runtime/org.freedesktop.Platform/"
          "x86_64/23.08\n\n[Instance]\ninstance-id=1234\n")
    write("flatpak_info", "spaces", "# comment\n[Runtime]\nname=org.freedesktop.Platform\n[Application]\r\n"
          "  name =  org.example.Spaced  \r\n")
    write("flatpak_info", "empty_name", "[Application]\nname=\n")


def x11_properties():
    types = [0, 31, 301, 302, 33, 999]
    formats = [8, 16, 32, 0, 7]

    def prop(name, type_, format_, cut, data):
        p = Provider().integer(types.index(type_), 0, 5).integer(formats.index(format_), 0, 4).boolean(cut)
        write("x11_properties", name, p.rest(data).bytes())
    prop("utf8_title", 301, 8, False, "Weekly sync \u2014 Meeting".encode())
    prop("latin1_cut", 31, 8, True, b"Caf\xe9 \xe2\x80")
    prop("wm_class", 31, 8, False, b"meet\0Meet\0")
    prop("client_list", 33, 32, False, struct.pack("<3I", 0x400001, 0x600003, 0x800005))
    prop("compound", 302, 8, False, b"A\x1b%GZ\xc3\xa9\x1b%@ \xe9")


def x11_compound_text():
    write("x11_compound_text", "latin1", b"Caf\xe9 na\xefve\tok\n")
    write("x11_compound_text", "utf8_segment", b"Call \x1b%G\xe2\x80\x94 Meeting \xf0\x9f\x93\x9e\x1b%@ end")
    write("x11_compound_text", "extended_segment", b"\x1b%/1\x80\x8butf-8\x02\xc3\xa9t\xc3\xa9 and \x1b$(Bxx")
    write("x11_compound_text", "control_sequence", b"\x9b1]left\x9b]\x1b-Aright\x1b(B")


def compositors():
    sway = {"id": 1, "type": "root", "nodes": [{"type": "output", "nodes": [{"type": "workspace",
            "nodes": [{"type": "con", "name": "Weekly sync \u2014 Meeting", "app_id": "org.example.Meet", "pid": 4242,
                       "shell": "xdg_shell"},
                      {"type": "con", "name": "xterm", "app_id": None, "pid": 4343, "shell": "xwayland",
                       "window_properties": {"class": "XTerm"}}],
            "floating_nodes": [{"type": "floating_con", "name": None, "pid": 99, "shell": "xdg_shell"}]}]}]}
    write("sway_tree", "tree.json", json.dumps(sway))
    write("sway_tree", "not_a_tree.json", '[{"nodes": 1}]')
    write("sway_tree", "deep.json", '{"nodes":[' * 40 + '{"pid":1}' + ']}' * 40)
    clients = [{"title": "Weekly sync \u2014 Meeting", "class": "org.example.Meet", "pid": 4242},
               {"title": "", "class": "kitty", "pid": -1}, {"title": 3, "class": None, "pid": 18446744073709551615}]
    write("hyprland_clients", "clients.json", json.dumps(clients))
    write("hyprland_clients", "error.txt", "unknown request")
    write("hyprland_clients", "flood.json", "[" + ",".join(["{}"] * 1100) + "]")
    niri = {"Ok": {"Windows": [{"id": 1, "title": "Weekly sync \u2014 Meeting", "app_id": "org.example.Meet",
                                "pid": 4242, "workspace_id": 1, "is_focused": True},
                               {"id": 2, "title": None, "app_id": None, "pid": None}]}}
    write("niri_windows", "windows.json", json.dumps(niri) + "\n")
    write("niri_windows", "error.json", '{"Err":"unknown request"}\n')
    write("niri_windows", "deep.json", '{"Ok":{"Windows":' + "[" * 70 + "]" * 70 + "}}\n")

    def i3_message(kind, payload):
        body = payload.encode()
        return b"i3-ipc" + struct.pack("=II", len(body), kind) + body

    # The first byte picks the compositor: 0 sway, 1 Hyprland, 2 niri.
    write("compositor_events", "sway.bin", b"\0" + i3_message(2, '{"success": true}')
          + i3_message(0x80000003, '{"change":"title","container":{"pid":7,"name":"New"}}') + b"i3-ipc")
    write("compositor_events", "hyprland.txt", "\x01workspace>>2\nopenwindow>>80a6f50,2,kitty,Kitty\nwindowtitlev2>>80a")
    write("compositor_events", "niri.txt", '\x02{"Ok":"Handled"}\n{"WindowOpenedOrChanged":{"window":{"id":1,"pid":7}}}\n'
          '{"WindowClosed":{"id":1}}\n{"Windo')
    kwin = [{"pid": 4242, "title": "Weekly sync \u2014 Meeting", "class": "org.example.Meet", "normal": True,
             "dialog": False, "special": False, "minimized": False},
            {"pid": 900, "title": "Panel", "class": "plasmashell", "normal": False, "dialog": False, "special": True},
            {"pid": 4242, "title": None, "class": "", "normal": False, "dialog": True}]
    write("kwin_push", "windows.json", json.dumps(kwin))
    write("kwin_push", "not_a_list.json", '{"pid": 1}')
    shell = [{"pid": 4242, "title": "Weekly sync \u2014 Meeting", "class": "org.example.Meet",
              "appId": "org.example.Meet.desktop", "type": "normal", "client": "wayland"},
             {"pid": 4242, "title": "X call", "class": "XCall", "appId": None, "type": "dialog", "client": "x11"},
             {"pid": -1, "title": None, "class": None, "appId": "window:3", "type": "other", "client": "wayland"}]
    write("gnome_shell_reply", "windows.json", json.dumps(shell))
    write("gnome_shell_reply", "empty.json", "[]")


def capture_rules():
    keys = ["pipewire.sec.pid", "client.api", "application.process.id", "application.id",
            "pipewire.access.portal.app_id", "stream.monitor"]

    def props(p, entries):
        p.integer(len(entries), 0, 6)
        for key, value in entries:
            p.boolean(True).integer(keys.index(key), 0, 5)
            p.integer(2, 0, 3).string(value)
        return p

    # One source, one client, one running stream from it on the source.
    p = Provider().integer(1, 0, 3).integer(0, 0, 3).string("alsa_input.mic").boolean(True).integer(2, 0, 8)
    p.integer(1, 0, 3).integer(1, 0, 3)
    props(p, [("application.process.id", "4242"), ("application.id", "org.example.Meet")])
    p.integer(1, 0, 4).integer(0, 0, 7).boolean(False).integer(0, 0, 3).boolean(False).integer(1, 0, 3)
    p.boolean(False).boolean(False).string("")
    props(p, [("pipewire.sec.pid", "4243"), ("client.api", "pipewire-pulse")])
    write("capture_rules", "pulse_client", p.bytes())
    # A level meter on a sink's monitor, from a client with a bad pid.
    p = Provider().integer(1, 0, 3).integer(2, 0, 3).string("sink.monitor").boolean(False).integer(0, 0, 3)
    p.integer(2, 0, 8).integer(1, 0, 3).integer(0, 0, 3)
    props(p, [("application.process.id", "+12"), ("application.id", "\udcff".encode("utf-8", "surrogatepass"))])
    p.integer(1, 0, 4).integer(3, 0, 7).boolean(False).integer(2, 0, 3).boolean(False).integer(0, 0, 3)
    p.boolean(False).boolean(True)
    props(p, [("stream.monitor", "true"), ("application.process.id", "2147483648")])
    write("capture_rules", "meter_on_monitor", p.bytes())


def unix_diag_reply():
    def pad(data):
        return data + b"\0" * (-len(data) % 4)

    def attribute(kind, payload):
        return pad(struct.pack("<HH", 4 + len(payload), kind) + payload)

    def message(kind, body):
        return pad(struct.pack("<IHHII", 16 + len(body), kind, 2, 1, 0) + body)

    def sock(inode, state, attributes=b""):
        return message(20, struct.pack("<BBBBIII", 1, 1, state, 0, inode, 0, 0) + attributes)

    done = message(3, struct.pack("<i", 0))
    accepted = sock(10, 1, attribute(0, b"/run/user/1000/pulse/native") + attribute(1, struct.pack("<II", 42, 77))
                    + attribute(2, struct.pack("<I", 20)))
    write("unix_diag_reply", "server_and_client", accepted + sock(20, 1, attribute(2, struct.pack("<I", 10))) + done)
    write("unix_diag_reply", "listening_abstract", sock(30, 10, attribute(0, b"\0/tmp/.X11-unix/X0")))
    write("unix_diag_reply", "error", message(2, struct.pack("<i", -13) + b"\0" * 16))


def bus_stream():
    def message(fields, body, order=b"l"):
        pack = "<" if order == b"l" else ">"
        header = order + b"\x01\x00\x01" + struct.pack(pack + "III", body, 7, fields)
        return header + b"x" * ((16 + fields + 7) // 8 * 8 - 16 + body)

    ok = b"OK 0123456789abcdef0123456789abcdef\r\n"
    # The first byte sets the size of the pieces.
    write("bus_stream", "messages", b"\x07" + ok + message(40, 100) + message(0, 0) + message(3, 200, b"B"))
    write("bus_stream", "over_the_bound", b"\x10" + ok + message(8, 8) + message(0, 5000)[:16])
    write("bus_stream", "rejected", b"\x00REJECTED EXTERNAL\r\nDATA\r\nOK x\r\n" + message(0, 8))


if __name__ == "__main__":
    for make in (option_parser, serializer, clip, proc_stat, proc_status, cgroup_app_id, flatpak_info, x11_properties,
                 x11_compound_text, compositors, capture_rules, unix_diag_reply, bus_stream):
        make()
