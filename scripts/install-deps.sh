#!/usr/bin/env bash
# Installs from Debian's packages whatever the build needs and the machine
# lacks; with "demo", also what scripts/demo runs (with "demo-sway",
# "demo-gnome" or "demo-kde", what scripts/demo --sway, --gnome or --kde
# runs); with "test", also what the tests, the package
# test, the benchmarks and the fuzz targets (clang, libFuzzer) need; with
# "test-build", only what configuring and compiling all of those needs, and
# debootstrap (the rest, the servers and desktops the tests start, can then be
# installed while they compile, as the Debian 13 root is made). Needs root for
# apt-get.
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config libutf8proc-dev libpulse-dev libxcb1-dev
                libxcb-res0-dev libwayland-dev nlohmann-json3-dev libsystemd-dev)
test_build_packages=(libgtest-dev libgmock-dev libbenchmark-dev python3 wayland-protocols clang
                     libclang-rt-14-dev gjs dbus-daemon
                     debootstrap)
test_packages=("${test_build_packages[@]}"
               pulseaudio pulseaudio-utils pipewire pipewire-pulse pipewire-bin wireplumber
               dbus xvfb openbox wmctrl x11-utils procps python3-jsonschema
               dpkg-dev file groff-base
               sway foot fonts-dejavu-core xwayland x11-xserver-utils util-linux time
               gnome-shell kwin-wayland python3-gi gir1.2-gtk-3.0)
demo_packages=(python3 pulseaudio pulseaudio-utils xvfb)
sway_demo_packages=(sway foot fonts-dejavu-core util-linux)
gnome_demo_packages=(gnome-shell foot fonts-dejavu-core dbus-daemon)
kde_demo_packages=(kwin-wayland python3-gi gir1.2-gtk-3.0 dbus-daemon)

wanted=("${build_packages[@]}")
case "${1:-}" in
    test) wanted+=("${test_packages[@]}") ;;
    test-build) wanted+=("${test_build_packages[@]}") ;;
    demo) wanted+=("${demo_packages[@]}") ;;
    demo-sway) wanted+=("${demo_packages[@]}" "${sway_demo_packages[@]}") ;;
    demo-gnome) wanted+=("${demo_packages[@]}" "${gnome_demo_packages[@]}") ;;
    demo-kde) wanted+=("${demo_packages[@]}" "${kde_demo_packages[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}" >&2
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    options=(-y -qq --no-install-recommends)
    # A test machine's packages are not worth dpkg's syncing every file to
    # disk as it unpacks (most of the time the many packages of the test
    # desktops take to install).
    case "${1:-}" in
        test | test-build) options+=(-o Dpkg::Options::=--force-unsafe-io) ;;
    esac
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install "${options[@]}" "${missing[@]}" >&2
fi
