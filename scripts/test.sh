#!/usr/bin/env bash
# Installs what is missing, builds every configuration with warnings as errors
# and runs every test: all of them on the default build (the end-to-end tests
# start their own sound and X servers), the unit and end-to-end tests again
# under the address and undefined-behaviour sanitizers and under the thread
# sanitizer, and the logic's unit tests in a build without the Linux backings;
# runs the short fault drills and the short side-by-side benchmark (it reports
# figures and asserts none, so that it keeps working); then builds the Debian
# package from the default build, installs it, runs it and removes it, and runs
# each fuzz target for a short while. Last, it compiles the macOS backing
# against declarations of the Apple calls it makes (scripts/check-macos.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

jobs=$(nproc)
for preset in default asan tsan logic; do
    cmake --preset "$preset" -DSONAREL_WERROR=ON -DSONAREL_BUILD_TESTS=ON
    cmake --build --preset "$preset" -j "$jobs"
done

status=0
ctest --preset asan -L unit -j "$jobs" || status=1
ctest --preset tsan -L unit -j "$jobs" || status=1
ctest --preset logic -j "$jobs" || status=1
ctest --preset default || status=1
ctest --preset asan -L e2e || status=1
ctest --preset tsan -L e2e || status=1
scripts/faults --short || status=1
bench/compare --short --build-dir build/default || status=1
scripts/package-test.sh build/default || status=1
scripts/fuzz.sh 15 || status=1
scripts/check-macos.sh || status=1
exit $status
