#!/usr/bin/env python3
"""Size of a real sway GET_TREE reply with 200 windows: the measure behind
the IPC reply cap and the JSON limits in src/linux/windows/source_limits.h.

Starts a headless sway (as the end-to-end tests do, run as nobody), opens 200
native windows in one test client, and prints the reply's bytes, its views,
its JSON values and how deep it nests.

    bench/sway_tree_size.py   (after cmake --build --preset default; as root)
"""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("SONAREL_TOOLS_DIR", os.path.join(ROOT, "build", "default", "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import sound_servers as servers  # noqa: E402
from wayland_servers import NobodySession, SessionClient, Sway, as_nobody  # noqa: E402


def walk(value, depth=0):
    """(values, deepest level) of a JSON value."""
    values, deepest = 1, depth
    children = value.values() if isinstance(value, dict) else value if isinstance(value, list) else []
    for child in children:
        count, level = walk(child, depth + 1)
        values += count
        deepest = max(deepest, level)
    return values, deepest


def views(node):
    own = 1 if "pid" in node or "shell" in node else 0
    return own + sum(views(child) for child in node.get("nodes", []) + node.get("floating_nodes", []))


def main():
    servers.become_subreaper()
    session = NobodySession()
    sway = Sway(session)
    try:
        args = []
        for n in range(200):
            args += ["--window", f"Window number {n} \u2014 a document title of typical length",
                     f"org.example.App{n % 20}"]
        client = SessionClient(sway, args)
        reply = subprocess.run(as_nobody(["swaymsg", "-s", sway.socket, "-t", "get_tree", "-r"]),
                               env=session.env(), capture_output=True, check=True, timeout=30).stdout
        tree = json.loads(reply)
        values, depth = walk(tree)
        print(f"GET_TREE: {len(reply)} bytes, {views(tree)} views, {values} JSON values, nesting {depth} deep")
        client.stop()
    finally:
        sway.stop()
        session.remove()
        servers.reap_orphans()


if __name__ == "__main__":
    main()
