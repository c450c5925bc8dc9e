#!/usr/bin/env bash
# Builds the Debian package with CPack, installs it on this machine with dpkg,
# checks the installed helper (a one-shot snapshot with no sound server and no
# display: its two lines and status 0), its man page, its documents and its
# GNOME Shell extension (both builds shipped, the one for this machine's
# shell put in place by postinst and enabled by a headless shell, and chosen
# again when the shell's binary changes), and removes the package again,
# checking that nothing it placed is left. Needs root for dpkg, and the
# "package" packages of scripts/install-deps.sh.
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

# The maintainer scripts and the script they share with `cmake --install`.
control=$(mktemp -d)
dpkg-deb --control "$deb" "$control"
for script in postinst prerm postrm; do
    [ -x "$control/$script" ] || fail "the package has no executable $script"
    sh -n "$control/$script" || fail "$script is not valid sh"
done
grep -qx 'interest-noawait /usr/bin/gnome-shell' "$control/triggers" || fail "no trigger on the shell's binary"
rm -rf "$control"
sh -n desktop/gnome-shell/place-extension.sh || fail "place-extension is not valid sh"

# One package test at a time on a machine, and never over someone's own install.
exec 9>/tmp/sonarel-package-test.lock
flock 9
if dpkg-query --show --showformat='${Status}' sonarel 2>/dev/null | grep -q 'install ok installed'; then
    fail "a sonarel package is installed already; remove it first (dpkg -r sonarel)"
fi
out=$(mktemp)
trap 'rm -f "$out"; "${sudo_cmd[@]}" dpkg --purge sonarel >/dev/null 2>&1 || true' EXIT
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
builds=/usr/share/sonarel/gnome-shell
for file in /usr/share/man/man1/sonarel.1.gz /usr/share/doc/sonarel/protocol.md \
    /usr/share/doc/sonarel/events.schema.json "$extension/extension.js" "$extension/metadata.json" \
    "$builds"/{legacy,module}/{extension.js,metadata.json} "$builds/place-extension"; do
    [ -s "$file" ] || fail "$file is missing"
done
zcat /usr/share/man/man1/sonarel.1.gz | groff -man -ww -z 2>&1 | { ! grep .; } || fail "the man page has warnings"
! dpkg-query --search "$extension" >/dev/null 2>&1 || fail "$extension belongs to the package: postinst places it"
for build in legacy module; do
    grep -qF "const SONAREL_HELPER = '/usr/bin/sonarel';" "$builds/$build/extension.js" ||
        fail "the $build build does not name /usr/bin/sonarel as the helper"
done

# The build for this machine's shell is in place (GNOME Shell 43 and 44: the legacy one).
major=$(gnome-shell --version 2>/dev/null | sed -n 's/^GNOME Shell \([0-9]*\).*/\1/p') || major=
expected=module
[ -n "$major" ] && [ "$major" -lt 45 ] && expected=legacy
placed() {
    local build
    for build in legacy module; do
        cmp -s "$builds/$build/extension.js" "$extension/extension.js" && { echo "$build"; return; }
    done
    echo "none"
}
[ "$(placed)" = "$expected" ] || fail "postinst placed the $(placed) build for GNOME Shell ${major:-(none)}, not the $expected one"
echo "package test: GNOME Shell ${major:-(none)}: the $expected build is in place"

# The shell enables what was placed: a headless shell with it enabled says so.
if [ -n "$major" ]; then
    enabled=$(scripts/gnome-extension-enabled.py) || fail "GNOME Shell does not enable the extension the package placed"
    echo "package test: $enabled"
fi

# A package that changes the shell's binary sets the trigger off; the build is chosen again.
other=legacy
[ "$expected" = legacy ] && other=module
"${sudo_cmd[@]}" cp "$builds/$other/extension.js" "$builds/$other/metadata.json" "$extension/"
[ "$(placed)" = "$other" ] || fail "could not put the $other build in place to test the trigger"
"${sudo_cmd[@]}" dpkg-trigger --no-await /usr/bin/gnome-shell
"${sudo_cmd[@]}" dpkg --triggers-only sonarel >/dev/null
[ "$(placed)" = "$expected" ] || fail "the trigger left the $(placed) build in place, not the $expected one"
echo "package test: the trigger on /usr/bin/gnome-shell chose the $expected build again"

# The same install step for the next GNOME generation: the package's files
# and postinst in the Debian 13 root (GNOME Shell 48; scripts/debian13-desktops.sh
# makes it), over an overlay of its /usr in a mount namespace of this step's
# own, so the root stays as it was. Not the package itself: it targets
# Debian 12's library versions.
root=${SONAREL_DEBIAN13_ROOT:-/var/cache/sonarel/debian13-root}
if [ -e "$root.ready" ]; then
    unpacked=$(mktemp -d)
    dpkg-deb --extract "$deb" "$unpacked/data"
    dpkg-deb --control "$deb" "$unpacked/data/usr/share/sonarel/control"
    "${sudo_cmd[@]}" unshare --mount --propagation private sh -euc '
        root=$1 unpacked=$2 target=/usr/share/gnome-shell/extensions/windows@sonarel.org
        mkdir "$unpacked/layers"
        mount -t tmpfs sonarel-package-test "$unpacked/layers"
        mkdir "$unpacked/layers/upper" "$unpacked/layers/work"
        mount -t overlay sonarel-package-test \
            -o "lowerdir=$root/usr,upperdir=$unpacked/layers/upper,workdir=$unpacked/layers/work" "$root/usr"
        cp -a "$unpacked/data/usr/." "$root/usr/"
        major=$(chroot "$root" gnome-shell --version | sed -n "s/^GNOME Shell \([0-9]*\).*/\1/p")
        chroot "$root" /usr/share/sonarel/control/postinst configure >/dev/null
        for build in legacy module; do
            if cmp -s "$root/usr/share/sonarel/gnome-shell/$build/extension.js" "$root$target/extension.js"; then
                echo "package test: Debian 13 root, GNOME Shell $major: postinst placed the $build build"
            fi
        done
        grep -q "\"$major\"" "$root$target/metadata.json" || { echo "the build placed lacks GNOME Shell $major" >&2; exit 1; }
        enabled=$(SONAREL_DESKTOP_ROOT=$root scripts/gnome-extension-enabled.py) ||
            { echo "GNOME Shell $major does not enable the build placed" >&2; exit 1; }
        echo "package test: Debian 13 root, $enabled"
        chroot "$root" /usr/share/sonarel/control/prerm remove
        [ ! -e "$root$target" ] || { echo "prerm left $target in the Debian 13 root" >&2; exit 1; }
    ' sh "$root" "$unpacked" || fail "the install step in the Debian 13 root"
    rm -rf "$unpacked"
    [ ! -e "$root/usr/share/sonarel" ] || fail "the Debian 13 root was changed"
else
    echo "package test: no Debian 13 root at $root: the install step for GNOME Shell 48 is not checked"
fi

"${sudo_cmd[@]}" dpkg --remove sonarel >/dev/null
[ ! -e /usr/bin/sonarel ] || fail "/usr/bin/sonarel is still there after removing the package"
for left in "$extension" "$extension.new" /usr/share/sonarel; do
    [ ! -e "$left" ] || fail "$left is still there after removing the package"
done
# Its maintainer scripts keep it known to dpkg until it is purged.
"${sudo_cmd[@]}" dpkg --purge sonarel >/dev/null
! dpkg-query --show sonarel >/dev/null 2>&1 || fail "dpkg still knows sonarel after purging it"
echo "package test: passed"
