#!/usr/bin/env bash
# Makes a Debian 13 root holding GNOME Shell 48 and KWin 6, in which the end-
# to-end tests run those desktops (tests/e2e/desktop_sessions.py, with
# SONAREL_DESKTOP_ROOT naming the root). Usage: debian13-desktops.sh [ROOT],
# by default /var/cache/sonarel/debian13-root. Needs root, the network and
# about 1.4 GB.
#
# The root is built in a temporary folder beside ROOT and renamed into place;
# ROOT.ready is written last. With ROOT.ready present it does nothing, so it
# may run on every CI run and be interrupted at any point: a later run throws
# away what an earlier one left unfinished. Two runs at once take turns.
set -euo pipefail

root=${1:-/var/cache/sonarel/debian13-root}
case "$root" in
    /*) ;;
    *) echo "debian13-desktops.sh: ROOT must be an absolute path, not $root" >&2; exit 2 ;;
esac
root=${root%/}
stamp=$root.ready
[ -e "$stamp" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "debian13-desktops.sh: making $root needs root (sudo $0 $root)" >&2
    exit 1
fi

mirror=http://deb.debian.org/debian
# What the desktops need, and what the tests start in them (the session bus,
# XWayland, GTK windows in Python, a capture by parecord).
packages=(gnome-shell kwin-wayland xwayland dbus gjs python3-gi gir1.2-gtk-3.0 pulseaudio-utils)

mkdir -p "$(dirname "$root")"
exec 9>"$root.lock"
flock 9
[ -e "$stamp" ] && exit 0

if ! command -v debootstrap >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap >&2 ||
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap; } >&2
fi

# Every mount below is made in a private mount namespace that ends with the
# command, so no mount outlives an interrupted run and the folders removed
# here never hold one. --one-file-system keeps rm out of anything mounted.
remove() { [ -e "$1" ] || [ -L "$1" ] && rm -rf --one-file-system -- "$1"; return 0; }
for left in "$root".partial.* "$root"; do remove "$left"; done

# What debootstrap and apt say goes to ROOT.log, shown when something fails.
log=$root.log
work=$(mktemp -d "$root.partial.XXXXXX")
finish() {
    local status=$?
    remove "$work"
    if [ "$status" -ne 0 ]; then
        echo "debian13-desktops.sh: making $root failed; the end of $log:" >&2
        tail -n 30 "$log" >&2
    fi
}
trap finish EXIT
chmod 755 "$work"

echo "debian13-desktops.sh: making $root (its log: $log)" >&2
started=$SECONDS
unshare --mount --propagation private \
    debootstrap --variant=minbase trixie "$work" "$mirror" >"$log" 2>&1

# No service starts while packages install.
printf '#!/bin/sh\nexit 101\n' >"$work/usr/sbin/policy-rc.d"
chmod 755 "$work/usr/sbin/policy-rc.d"
unshare --mount --propagation private sh -euc '
    mount --bind /proc "$1/proc"; mount --bind /dev "$1/dev"
    shift
    exec chroot "$@"' sh "$work" "$work" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -qq --no-install-recommends -o Dpkg::Options::=--force-unsafe-io "${packages[@]}" >>"$log" 2>&1
chroot "$work" apt-get clean
rm -f "$work/usr/sbin/policy-rc.d"

# The host's machine id makes the root's processes this machine's (the helper
# refuses another machine's clients).
cp /etc/machine-id "$work/etc/machine-id"
mkdir -p "$work/var/lib/dbus"
cp /etc/machine-id "$work/var/lib/dbus/machine-id"
mv "$work" "$root"
trap - EXIT
echo "$(date -u +%FT%TZ) made in $((SECONDS - started)) s" >"$stamp.tmp"
mv "$stamp.tmp" "$stamp"
echo "debian13-desktops.sh: $root made in $((SECONDS - started)) s, $(du -sh "$root" | cut -f1)" >&2
