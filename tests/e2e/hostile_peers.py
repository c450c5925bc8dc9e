"""Hostile local peers standing in for a compositor, each speaking the real
framing of what it imitates: IPC sockets that answer floods and deep nesting
(Hyprland's and niri's plain sockets, sway's i3-ipc messages), and a Wayland
display (the wire protocol of libwayland, by hand) that offers the wlr
toplevel list and then floods it, parks descriptors in the client, or offers
no toplevel list at all.
"""
import array
import os
import socket
import struct
import threading

# --- compositor IPC --------------------------------------------------------------------------------------


def flood_array(size):
    """`[{},{},…]` of about `size` bytes."""
    count = max(1, (size - 2) // 3)
    return b"[" + b",".join([b"{}"] * count) + b"]"


def deep_array(size):
    """Nesting as deep as `size` bytes allow."""
    depth = size // 2
    return b"[" * depth + b"]" * depth


def framed_sway(body, message_type=4):
    """An i3-ipc message: magic, payload length and type (host byte order), payload."""
    return b"i3-ipc" + struct.pack("=II", len(body), message_type) + body


class IpcPeer:
    """Answers every connection on a local socket with `reply(request)` once
    `request_end(request)` holds; None keeps the connection open, silent.
    `connections` counts what it accepted."""

    def __init__(self, path, request_end, reply):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        self.path = path
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(8)
        self.request_end = request_end
        self.reply = reply
        self.requests = []
        self.held = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            request = b""
            while not self.request_end(request):
                chunk = connection.recv(4096)
                if not chunk:
                    break
                request += chunk
            self.requests.append(request)
            answer = self.reply(request)
            if answer is None:
                self.held.append(connection)
                continue
            try:
                connection.sendall(answer)
            except OSError:  # the helper stopped reading: over its cap
                pass
            connection.close()

    def stop(self):
        self.listener.close()
        for connection in self.held:
            connection.close()
        if os.path.exists(self.path):
            os.unlink(self.path)


def sway_request_end(request):
    return len(request) >= 14 and len(request) >= 14 + struct.unpack("=I", request[6:10])[0]


# --- Wayland -------------------------------------------------------------------------------------------------

MANAGER = "zwlr_foreign_toplevel_manager_v1"
FIRST_SERVER_ID = 0xFF000000


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def _message(object_id, opcode, payload=b""):
    return struct.pack("=II", object_id, ((8 + len(payload)) << 16) | opcode) + payload


class WaylandPeer:
    """A Wayland display at `path`. mode:
    - "flood": offers the toplevel list, then announces `per_roundtrip` new
      toplevels before answering every sync, and never closes one;
    - "park": offers the toplevel list, and sends `per_roundtrip` descriptors
      (of /dev/null) before answering the first sync of a connection, 28 to a
      message as libwayland reads them, and no more: they stay parked in the
      client while the connection lasts (libwayland keeps up to 1024);
    - "none": offers no toplevel list.
    `open_connections` counts the clients connected now, `served` all."""

    def __init__(self, path, mode, per_roundtrip=3000):
        self.path = path
        self.mode = mode
        self.per_roundtrip = per_roundtrip
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(path)
        self.listener.listen(16)
        self.lock = threading.Lock()
        self.open_connections = 0
        self.served = 0
        self.stopping = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.open_connections += 1
                self.served += 1
            threading.Thread(target=self._serve, args=(connection,), daemon=True).start()

    def _serve(self, connection):
        try:
            _Client(self, connection).run()
        except OSError:
            pass
        finally:
            connection.close()
            with self.lock:
                self.open_connections -= 1

    def stop(self):
        self.stopping = True
        self.listener.close()
        if os.path.exists(self.path):
            os.unlink(self.path)


class _Client:
    def __init__(self, peer, connection):
        self.peer = peer
        self.connection = connection
        self.buffer = b""
        self.registry = None
        self.manager = None
        self.next_server_id = FIRST_SERVER_ID
        self.toplevels = 0
        self.parked = False
        self.null = os.open("/dev/null", os.O_RDONLY)

    def run(self):
        try:
            while not self.peer.stopping:
                chunk = self.connection.recv(65536)
                if not chunk:
                    return
                self.buffer += chunk
                while len(self.buffer) >= 8:
                    object_id, word = struct.unpack("=II", self.buffer[:8])
                    size = word >> 16
                    if size < 8 or len(self.buffer) < size:
                        break
                    payload, self.buffer = self.buffer[8:size], self.buffer[size:]
                    self.request(object_id, word & 0xFFFF, payload)
        finally:
            os.close(self.null)

    def send(self, data, fds=()):
        if fds:
            self.connection.sendmsg([data], [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", fds))])
        else:
            self.connection.sendall(data)

    def request(self, object_id, opcode, payload):
        if object_id == 1 and opcode == 1:  # wl_display.get_registry(new_id)
            self.registry = struct.unpack("=I", payload[:4])[0]
            if self.peer.mode != "none":
                self.send(_message(self.registry, 0, struct.pack("=I", 1) + _string(MANAGER) + struct.pack("=I", 3)))
            self.send(_message(self.registry, 0, struct.pack("=I", 2) + _string("wl_seat") + struct.pack("=I", 1)))
        elif object_id == 1 and opcode == 0:  # wl_display.sync(new_id callback)
            callback = struct.unpack("=I", payload[:4])[0]
            self.before_sync()
            self.send(_message(callback, 0, struct.pack("=I", 0)) + _message(1, 1, struct.pack("=I", callback)))
        elif object_id == self.registry and opcode == 0:  # wl_registry.bind(name, interface, version, id)
            name, length = struct.unpack("=II", payload[:8])
            interface = payload[8:8 + length - 1].decode()
            offset = 8 + length + (-length % 4)
            new_id = struct.unpack("=I", payload[offset + 4:offset + 8])[0]
            if interface == MANAGER:
                self.manager = new_id

    def before_sync(self):
        if self.manager is None:
            return
        if self.peer.mode == "flood":
            events = []
            for _ in range(self.peer.per_roundtrip):
                handle = self.next_server_id
                self.next_server_id += 1
                self.toplevels += 1
                events.append(_message(self.manager, 0, struct.pack("=I", handle)))
                events.append(_message(handle, 0, _string(f"Flood {self.toplevels}")))
                events.append(_message(handle, 1, _string("org.example.Flood")))
                events.append(_message(handle, 5))
            self.send(b"".join(events))
        elif self.peer.mode == "park" and not self.parked:
            self.parked = True
            # Each descriptor rides on an event the client ignores: a global
            # that is no toplevel list.
            left = self.peer.per_roundtrip
            name = 100
            while left > 0:
                count = min(28, left)
                name += 1
                self.send(_message(self.registry, 0, struct.pack("=I", name) + _string("wl_seat") +
                                   struct.pack("=I", 1)), [self.null] * count)
                left -= count
