#!/usr/bin/env bash
# Installs what is missing, builds the sanitized test build and runs every test; then builds the fuzz
# targets with clang and runs each briefly from its seed corpus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
"$here/setup.sh"
"$here/build.sh" test
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
ctest --test-dir build-test --output-on-failure -j "$(nproc)" || status=$?
# The one run against a real X server (Xvfb and openbox), as a person's mouse and keyboard would drive it.
"$here/../tests/x11/tour_run.sh" build-test || status=1
if command -v clang++ >/dev/null; then
  "$here/build.sh" fuzz
  for target in build-fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=tests/fuzz/corpus/${name#fuzz_}
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
    echo "fuzz: $name"
    "$target" -max_total_time=${FUZZ_SECONDS:-5} -print_final_stats=0 "$work" 2>&1 | tail -n 2 || status=1
    rm -rf "$work"
  done
fi
exit $status
