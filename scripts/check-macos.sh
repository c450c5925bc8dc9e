#!/usr/bin/env bash
# Checks the macOS backing on a machine without Apple's SDK: compiles every
# file of src/macos, and its unit tests, against the declarations in
# tests/macos_check (syntax and types only, warnings as errors; the .mm files
# as Objective-C++ with ARC),
# runs clang's static analyzer on them for CoreFoundation reference counting,
# and checks that every CoreFoundation object a Copy or Create call returns
# goes straight into the scoped owner that releases it once. The parts that
# make no Apple call are built and their unit tests run here. Last, it looks
# through everything else that is built on macOS (the logic, the POSIX pieces,
# the test models, the unit tests and benchmarks on them) for Linux-only
# paths, headers and calls.
set -euo pipefail
cd "$(dirname "$0")/.."

clang=${CLANGXX:-clang++}
common=(-std=c++20 -fblocks -Wall -Wextra -Werror -I tests/macos_check -I src)
objcxx=(-x objective-c++ -fobjc-arc -fobjc-runtime=macosx)

shopt -s nullglob
sources=(src/macos/*.cpp src/macos/*.mm)
if [ ${#sources[@]} -eq 0 ]; then
    echo "check-macos: no sources in src/macos" >&2
    exit 1
fi

status=0
for source in "${sources[@]}"; do
    language=(-x c++)
    [[ $source == *.mm ]] && language=("${objcxx[@]}")
    if ! "$clang" -fsyntax-only "${common[@]}" "${language[@]}" "$source"; then
        echo "check-macos: $source does not compile against the declarations" >&2
        status=1
        continue
    fi
    if ! "$clang" --analyze -o /dev/null "${common[@]}" "${language[@]}" \
        -Xanalyzer -analyzer-checker=core,cplusplus,unix,osx.coreFoundation.CFRetainRelease,osx.cocoa.RetainCount \
        -Xanalyzer -analyzer-output=text -Xanalyzer -analyzer-werror "$source"; then
        echo "check-macos: the static analyzer objects to $source" >&2
        status=1
    fi
done

# An SDK older than 14.2 (13.3 here) has no names for process objects: the
# backing still builds with it.
if ! "$clang" -fsyntax-only "${common[@]}" -DCHECK_SDK_VERSION=130300 -x c++ src/macos/audio_hardware.cpp; then
    echo "check-macos: src/macos/audio_hardware.cpp does not compile against a 13.3 SDK" >&2
    status=1
fi

# The unit tests of the backing, which run on a Mac, are checked the same way.
for test in tests/unit/macos/*.cpp; do
    if ! "$clang" -fsyntax-only "${common[@]}" -I tests -x c++ "$test"; then
        echo "check-macos: $test does not compile against the declarations" >&2
        status=1
    fi
done

# The parts of the backing in plain C++, with no Apple call, also run here.
portable=(src/macos/app_bundle_path.cpp)
portable_tests=(tests/unit/macos/app_bundle_path_test.cpp)
runner=$(mktemp)
trap 'rm -f "$runner"' EXIT
if ! "$clang" -std=c++20 -Wall -Wextra -Werror -I src "${portable[@]}" "${portable_tests[@]}" \
    -lgtest -lgtest_main -pthread -o "$runner" || ! "$runner" --gtest_brief=1; then
    echo "check-macos: the tests of ${portable[*]} fail" >&2
    status=1
fi

python3 - "${sources[@]}" <<'PY' || status=1
import re
import sys

# CoreFoundation's naming rule: a Copy or Create call returns a reference the
# caller owns. Each must be the argument of a CFOwned, and only CFOwned
# releases.
owning_call = re.compile(r"\b(?:CF|CG)\w*(?:Copy|Create)\w*\s*\(")
failures = []
for path in sys.argv[1:]:
    text = open(path, encoding="utf-8").read()
    for match in owning_call.finditer(text):
        statement_start = max(text.rfind(";", 0, match.start()), text.rfind("{", 0, match.start()))
        if "CFOwned<" not in text[statement_start:match.start()]:
            line = text.count("\n", 0, match.start()) + 1
            failures.append(f"{path}:{line}: {match.group(0)[:-1].strip()} is not put in a CFOwned")
    for match in re.finditer(r"\bCFRelease\s*\(", text):
        line = text.count("\n", 0, match.start()) + 1
        failures.append(f"{path}:{line}: CFRelease outside CFOwned")
for failure in failures:
    print("check-macos: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY

python3 tests/macos_check/linux_only_calls.py || status=1

[ $status -eq 0 ] && echo "check-macos: ${#sources[@]} files of src/macos compile against the declarations; CoreFoundation ownership checked; no Linux-only call in what macOS builds"
exit $status
