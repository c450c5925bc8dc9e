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
#
# What only running the tests needs (servers, desktops, and a Debian 13 root
# holding the next generation of GNOME Shell and KWin) is installed in the
# background while the default build compiles. The end-to-end tests and the
# fault drills mostly wait on servers and on the helper, so they too run in
# the background, one after another and after that install, each as soon as
# its build is done, while the remaining configurations compile at the lowest
# CPU priority: whatever the servers and the helper need comes first. The
# unit tests, the benchmark and the fuzz targets, which keep every core busy,
# run on their own. Each background stage's output is printed when it ends.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test-build

jobs=$(nproc)
logs=build/ci-logs
mkdir -p "$logs"
# Background stages run one at a time (as the end-to-end tests' resource lock
# has them do within one run); the install is started minutes before any
# other, so it comes first.
background_lock=$logs/background.lock

# build PRESET [PREFIX...]: configures and builds PRESET, each command run
# behind PREFIX (e.g. nice).
build() {
    local preset=$1
    shift
    "$@" cmake --preset "$preset" -DSONAREL_WERROR=ON -DSONAREL_BUILD_TESTS=ON
    "$@" cmake --build --preset "$preset" -j "$jobs"
}

# in_parallel NAME COMMAND...: runs COMMAND in the background at once, its
# output in $logs/NAME.log; in_background NAME COMMAND... does so once no other
# background stage runs; collect NAME waits for it, prints that output and
# notes a failure.
declare -A stage_pids=()
in_parallel() {
    local name=$1
    shift
    { echo "== $name: $*"; "$@"; } >"$logs/$name.log" 2>&1 &
    stage_pids[$name]=$!
}
in_background() {
    in_parallel "$1" flock -o "$background_lock" "${@:2}"
}
failed=()
collect() {
    if ! wait "${stage_pids[$1]}"; then
        failed+=("$1")
        echo "== $1 FAILED" >>"$logs/$1.log"
    fi
    cat "$logs/$1.log"
    unset "stage_pids[$1]"
}
# in_foreground NAME COMMAND...: runs COMMAND with its output shown and kept in
# $logs/NAME.log, and notes a failure.
in_foreground() {
    local name=$1
    shift
    if ! "$@" 2>&1 | tee "$logs/$name.log"; then
        failed+=("$name")
    fi
}
# The run's output is long and is often read from its end: the last lines name
# each stage that failed and, for the test stages, the tests that failed, each
# with where it failed and why (a traceback's last lines, a GoogleTest
# failure's first), and each fault drill's check that failed.
reasons() {
    awk '
        /^(FAIL|ERROR): / { test = $0; tb = 0; n = 0; next }
        test != "" && /^Traceback/ { tb = 1; next }
        test != "" && tb && (/^-----+$/ || /^=====+$/) {
            print test
            for (i = (n > 5 ? n - 5 : 0); i < n; i++) print "    " last[i]
            test = ""; tb = 0; next
        }
        test != "" && tb && NF && !/^[ ~^]+$/ { last[n++] = $0 }
        /The following tests FAILED:/ { listing = 1 }
        listing { print; if (!/^(\t|The following)/) listing = 0 }
        /: FAILED/ || /FAILED \(see / || /^sanitizer report/ { print }
        /: Failure$/ { print; for (k = 0; k < 5 && (getline line) > 0; k++) print "    " line }
    ' "$1"
}
summarize() {
    [ ${#failed[@]} -eq 0 ] && return 0
    echo "== FAILED stages: ${failed[*]}"
    for name in "${failed[@]}"; do
        reasons "$logs/$name.log" | cut -c 1-600 | head -n 80 | sed "s/^/== $name: /"
    done
    return 1
}
# A failed build ends the run: the stages already started finish first, so
# that none leaves its servers behind, and their output is shown.
finish() {
    local code=$?
    for name in "${!stage_pids[@]}"; do collect "$name" || true; done
    summarize || true
    exit "$code"
}
trap finish EXIT

in_background install-deps scripts/install-deps.sh test
# The Debian 13 root in which the GNOME Shell 48 and KWin 6 tests run those
# desktops (kept from an earlier run on this machine) is made beside the
# install, in a package database of its own, and is ready before the first
# end-to-end tests.
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
in_parallel debian13-root "${as_root[@]}" scripts/debian13-desktops.sh
# With CI set, the tests fail rather than skip when that root is missing.
export CI=${CI:-true}
build default
collect debian13-root
in_background e2e-default ctest --preset default -L e2e
in_background faults scripts/faults --short

build asan nice -n 19
in_background e2e-asan ctest --preset asan -L e2e

build tsan nice -n 19
in_background e2e-tsan ctest --preset tsan -L e2e

build logic nice -n 19
# The fuzz build's output is long and kept in its log; a failure shows its
# errors and ends the run, as the other builds do.
if ! { nice -n 19 cmake --preset fuzz -DSONAREL_WERROR=ON &&
       nice -n 19 cmake --build --preset fuzz -j "$jobs"; } >"$logs/fuzz-build.log" 2>&1; then
    grep -E 'error|FAILED' "$logs/fuzz-build.log" || tail -n 30 "$logs/fuzz-build.log"
    failed+=(fuzz-build)
    exit 1
fi
in_foreground check-macos nice -n 19 scripts/check-macos.sh

collect install-deps
collect e2e-default
collect faults
collect e2e-asan
collect e2e-tsan

in_foreground unit-default ctest --preset default -L unit -j "$jobs"
in_foreground unit-asan ctest --preset asan -L unit -j "$jobs"
in_foreground unit-tsan ctest --preset tsan -L unit -j "$jobs"
in_foreground unit-logic ctest --preset logic -j "$jobs"
in_foreground bench bench/compare --short --build-dir build/default
in_foreground package scripts/package-test.sh build/default
in_foreground fuzz scripts/fuzz.sh 15
trap - EXIT
summarize
