#!/bin/sh
# Chooses the build of the Sonarel GNOME Shell extension for the GNOME Shell
# on this machine, and puts it in place: "legacy" for GNOME Shell 43 and 44
# (the legacy importer), "module" for 45 and later (ES modules), and "module"
# where no shell runs here. The package's maintainer scripts and
# `cmake --install` both ask it.
#
#   place-extension choose             print legacy or module
#   place-extension place BUILDS DIR   put BUILDS/<choice>/ at DIR, replacing what is there
#   place-extension remove DIR         remove DIR, and its two parent folders if left empty
#                                      and no package owns them
set -eu

choose() {
    version=$(gnome-shell --version 2>/dev/null) || version=
    major=$(printf '%s\n' "$version" | sed -n 's/^GNOME Shell \([0-9][0-9]*\).*/\1/p')
    # A shell that cannot run in the middle of an upgrade: its package says.
    if [ -z "$major" ] && command -v dpkg-query >/dev/null; then
        version=$(dpkg-query --show --showformat='${db:Status-Abbrev} ${Version}' gnome-shell 2>/dev/null) || version=
        major=$(printf '%s\n' "$version" | sed -n 's/^[a-z][iUFWt] *\([0-9]*:\)\{0,1\}\([0-9][0-9]*\).*/\2/p')
    fi
    if [ -n "$major" ] && [ "$major" -lt 45 ]; then
        echo legacy
    else
        echo module
    fi
}

place() {
    build=$(choose)
    mkdir -p "$2.new"
    cp "$1/$build/extension.js" "$1/$build/metadata.json" "$2.new/"
    chmod 0755 "$2.new"
    chmod 0644 "$2.new/extension.js" "$2.new/metadata.json"
    rm -rf "$2"
    mv "$2.new" "$2"
    echo "sonarel: the GNOME Shell extension's $build build is at $2"
}

remove() {
    rm -rf "$1" "$1.new"
    parent=$(dirname "$1")
    for folder in "$parent" "$(dirname "$parent")"; do
        if command -v dpkg-query >/dev/null && dpkg-query --search "$folder" >/dev/null 2>&1; then
            break
        fi
        rmdir "$folder" 2>/dev/null || break
    done
}

case "${1-}:$#" in
choose:1) choose ;;
place:3) place "$2" "$3" ;;
remove:2) remove "$2" ;;
*)
    echo "usage: $0 choose | place BUILDS DIR | remove DIR" >&2
    exit 2
    ;;
esac
