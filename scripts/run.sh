#!/usr/bin/env bash
# Installs what is missing, builds the helper and runs it with the given
# arguments (for example --once).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake --preset default -DSONAREL_BUILD_TESTS=OFF -DSONAREL_BUILD_BENCH=OFF >&2
cmake --build --preset default --target sonarel >&2
exec build/default/sonarel "$@"
