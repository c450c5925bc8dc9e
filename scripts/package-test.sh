#!/usr/bin/env bash
# Builds the Debian package with CPack, installs it on this machine with dpkg,
# checks the installed helper (a one-shot snapshot with no sound server and no
# display: its two lines and status 0), its man page, its documents and its
# GNOME Shell extension, and removes the package again. Needs root for dpkg,
# and the "package" packages of scripts/install-deps.sh.
#
#   scripts/package-test.sh [BUILD_DIR]
#
# Packages from BUILD_DIR, a configured build tree of this project; without
# it, from a release build of its own in build/package.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
fail() {
    echo "package test: $*" >&2
    exit 1
}

build=${1:-build/package}
if [ $# -eq 0 ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSONAREL_WERROR=ON \
        -DSONAREL_BUILD_TESTS=OFF -DSONAREL_BUILD_BENCH=OFF
fi
rm -f "$build"/sonarel_*.deb
cmake --build "$build"
(cd "$build" && cpack -G DEB)
debs=("$build"/sonarel_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package in $build, found: ${debs[*]}"
deb=${debs[0]}

# The runtime dependencies are what dpkg-shlibdeps found in the binary.
depends=$(dpkg-deb --field "$deb" Depends)
echo "package test: $(basename "$deb") depends on: $depends"
for library in libc6 libpulse0 libxcb1 libsystemd0; do
    [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] ||
        fail "Depends lacks $library"
done

# One package test at a time on a machine, and never over someone's own install.
exec 9>/tmp/sonarel-package-test.lock
flock 9
if dpkg-query --show --showformat='${Status}' sonarel 2>/dev/null | grep -q 'install ok installed'; then
    fail "a sonarel package is installed already; remove it first (dpkg -r sonarel)"
fi
out=$(mktemp)
trap 'rm -f "$out"; "${sudo_cmd[@]}" dpkg --remove sonarel >/dev/null 2>&1 || true' EXIT
"${sudo_cmd[@]}" dpkg --install "$deb"

binary=$(command -v sonarel) || fail "sonarel is not on the PATH after installing"
[ "$binary" = /usr/bin/sonarel ] || fail "sonarel found at $binary, not /usr/bin/sonarel"
# No sound server and no display to be found: the snapshot is empty but whole.
env -i PATH=/usr/bin:/bin XDG_RUNTIME_DIR=/nonexistent-sonarel HOME=/nonexistent-sonarel \
    sonarel --once >"$out" || fail "sonarel --once exited with status $?"
python3 - "$out" <<'EOF' || fail "unexpected output of sonarel --once: $(cat "$out")"
import json
import sys

lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
events = [json.loads(line) for line in lines]
assert [e["type"] for e in events] == ["hello", "clients"], events
assert events[0]["version"] == 1 and events[1]["reason"] == "once" and events[1]["seq"] == 1, events
EOF
echo "package test: installed sonarel --once wrote: $(tr '\n' ' ' <"$out")"

extension=/usr/share/gnome-shell/extensions/windows@sonarel.org
for file in /usr/share/man/man1/sonarel.1.gz /usr/share/doc/sonarel/protocol.md \
    /usr/share/doc/sonarel/events.schema.json "$extension/extension.js" "$extension/metadata.json"; do
    [ -s "$file" ] || fail "$file is missing"
done
zcat /usr/share/man/man1/sonarel.1.gz | groff -man -ww -z 2>&1 | { ! grep .; } || fail "the man page has warnings"

"${sudo_cmd[@]}" dpkg --remove sonarel >/dev/null
[ ! -e /usr/bin/sonarel ] || fail "/usr/bin/sonarel is still there after removing the package"
[ ! -e "$extension" ] || fail "$extension is still there after removing the package"
echo "package test: passed"
