"""A local socket relay between the helper (or a desktop) and a server, for
tests that must see or hold what passes: each accepted connection is joined
to a new connection to the server, and every chunk read on either side goes
through a hook that returns the bytes to pass on. A hook may block to hold a
chunk, and may read more from the side the chunk came from."""
import os
import socket
import threading


def _passed(data, source):
    return data


class SocketRelay:
    """Listens at `address` (a path, or "\\0name" for an abstract socket) and
    relays to the Unix socket at `upstream`. `to_server(data, source)` and
    `to_client(data, source)` give the bytes to pass on."""

    def __init__(self, address, upstream, to_server=_passed, to_client=_passed):
        self.upstream = upstream
        self.to_server = to_server
        self.to_client = to_client
        self.listener = socket.socket(socket.AF_UNIX)
        self.listener.bind(address)
        self.address = address
        self.listener.listen()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.socket(socket.AF_UNIX)
            try:
                server.connect(self.upstream)
            except OSError:
                client.close()
                continue
            threading.Thread(target=self._pump, args=(client, server, self.to_server), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, self.to_client), daemon=True).start()

    @staticmethod
    def _pump(source, sink, hook):
        try:
            while data := source.recv(65536):
                sink.sendall(hook(data, source))
        except OSError:
            pass
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def stop(self):
        self.listener.close()
        if not self.address.startswith("\0") and os.path.exists(self.address):
            os.unlink(self.address)
