#!/usr/bin/env bash
# Installs from Debian's packages whatever the build needs and the machine
# lacks; with "demo", also what scripts/demo runs (with "demo-sway",
# "demo-gnome" or "demo-kde", what scripts/demo --sway, --gnome or --kde
# runs); with "test", also what the tests, the package
# test, the benchmarks and the fuzz targets (clang, libFuzzer) need. Needs
# root for apt-get.
set -euo pipefail

build_packages=(g++ cmake ninja-build pkg-config libutf8proc-dev libpulse-dev libxcb1-dev
                libxcb-res0-dev libwayland-dev nlohmann-json3-dev libsystemd-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev python3
               pulseaudio pulseaudio-utils pipewire pipewire-pulse pipewire-bin wireplumber
               dbus dbus-daemon xvfb openbox wmctrl x11-utils procps python3-jsonschema
               dpkg-dev file groff-base clang libclang-rt-14-dev
               sway foot fonts-dejavu-core xwayland x11-xserver-utils util-linux wayland-protocols time
               gnome-shell kwin-wayland python3-gi gir1.2-gtk-3.0 gjs)
demo_packages=(python3 pulseaudio pulseaudio-utils xvfb)
sway_demo_packages=(sway foot fonts-dejavu-core util-linux)
gnome_demo_packages=(gnome-shell foot fonts-dejavu-core dbus-daemon)
kde_demo_packages=(kwin-wayland python3-gi gir1.2-gtk-3.0 dbus-daemon)

wanted=("${build_packages[@]}")
case "${1:-}" in
    test) wanted+=("${test_packages[@]}") ;;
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
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi
