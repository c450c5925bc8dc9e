#!/usr/bin/env bash
# Installs what is missing, builds the helper and runs it with the given
# arguments (for example --once). Builds in its own directory, build/run, so
# the presets' build directories keep their settings.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake -S . -B build/run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSONAREL_BUILD_TESTS=OFF -DSONAREL_BUILD_BENCH=OFF >&2
cmake --build build/run --target sonarel >&2
exec build/run/sonarel "$@"
