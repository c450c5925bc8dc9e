#!/usr/bin/env bash
# Builds the fuzz targets (preset `fuzz`: clang, libFuzzer, address and
# undefined-behaviour sanitizers) and runs each for a bounded time, default
# 20 seconds: `scripts/fuzz.sh [seconds] [target...]`. Each target starts
# from its seed corpus (fuzz/corpus/<target>) and a working corpus that
# persists in build/fuzz/corpus/<target>; the seeds in the repository are
# never changed. Prints the executions of each target and fails when any
# target finds a crash, a leak, a timeout or a broken property; the input
# that did it is kept in build/fuzz/artifacts/<target>/. As many targets run
# at once as there are cores, each for the whole time.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
shift || true
cmake --preset fuzz -DSONAREL_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

# run_target TARGET: runs one target, then writes its row of the table to
# build/fuzz/logs/TARGET.row and, if it failed, what the log says about it.
run_target() {
    local target=$1
    local work=build/fuzz/corpus/$target
    local artifacts=build/fuzz/artifacts/$target/
    local log=build/fuzz/logs/$target.log
    mkdir -p "$work" "$artifacts" "$(dirname "$log")"
    local result=ok
    if ! "build/fuzz/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
            -artifact_prefix="$artifacts" "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
        result="FAILED (see $log)"
    fi
    local runs speed
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    {
        printf '%-20s %12s %10s  %s\n' "$target" "${runs:-?}" "${speed:-?}" "$result"
        if [ "$result" != ok ]; then
            grep -m 20 -E 'ERROR|property does not hold|runtime error|SUMMARY|Test unit written' "$log" || true
        fi
    } >"build/fuzz/logs/$target.row"
}

# Each target runs single-threaded for its whole time; as many run at once as
# there are cores.
mkdir -p build/fuzz/logs
running=0
for target in "${targets[@]}"; do
    rm -f "build/fuzz/logs/$target.row"
    if [ "$running" -ge "$(nproc)" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run_target "$target" &
    running=$((running + 1))
done
wait

status=0
printf '%-20s %12s %10s  %s\n' target executions "exec/s" result
for target in "${targets[@]}"; do
    row=build/fuzz/logs/$target.row
    if [ ! -f "$row" ]; then
        printf '%-20s %12s %10s  %s\n' "$target" "?" "?" "FAILED (no result)"
        status=1
        continue
    fi
    head -1 "$row"
    if ! head -1 "$row" | grep -q ' ok$'; then
        tail -n +2 "$row" >&2
        status=1
    fi
done
exit $status
