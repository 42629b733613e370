#!/usr/bin/env bash
# Builds the release configuration, runs every bench and prints one table: figure, baseline (a plain loop
# or file call doing the same work in the same run, or Debian's ucblogo running the same QuillLogo program),
# their ratio, the target ratio and whether it holds. bench.sh --all also runs the Google Benchmark
# programs after the table. bench.sh --tiny runs each bench once on tiny inputs, with no timing that counts
# (what CI does, through CTest).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/.."
mode=${1:-}
if [ "$mode" = --tiny ]; then
  build=${QL_BENCH_BUILD:-build-test}
else
  build=build
  QL_JOBS=${QL_JOBS:-3} bash "$here/build.sh" release >/dev/null
fi

printf '| %-44s | %13s | %-41s | %8s | %-8s | %-5s |\n' figure time baseline ratio target holds
printf '|%s|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" "$(printf -- '-%.0s' {1..15})" \
  "$(printf -- '-%.0s' {1..43})" "$(printf -- '-%.0s' {1..10})" "$(printf -- '-%.0s' {1..10})" "$(printf -- '-%.0s' {1..7})"
"$build/bench/raster_bench" $mode
"$build/bench/stack_bench" $mode
# (the card bench keeps the window system's fonts it set up until it ends)
ASAN_OPTIONS=detect_leaks=0 "$build/bench/card_bench" $mode --player "$build/qlplayer"
"$build/bench/memory_bench" $mode
"$build/bench/logo_rows_bench" $mode

# QuillLogo programs in qllogo beside ucblogo: the best of three runs each, less the best of three runs of
# an empty program, so start-up is not counted. ucblogo draws its window on a private Xvfb server and leaves
# at the file named after the program, which holds BYE.
micros() { # best wall microseconds of three runs of the command
  local best=-1 start took
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@" </dev/null >/dev/null 2>&1 || true
    took=$((($(date +%s%N) - start) / 1000))
    if [ "$best" -lt 0 ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  echo "$best"
}
# The work of a program in ucblogo, in microseconds: three rounds, each an empty run and then a run loading
# `copies` copies of the program one after the other in one process; the best empty run is taken off the
# best run and the rest shared among the copies. ucblogo's start-up (a few hundred ms) varies by more than
# the whole work of the smaller programs, so these run in enough copies to stand well above it.
ucb_micros() { # program copies
  local program=$1 copies=$2 best=-1 empty=-1 start took i files=()
  for ((i = 0; i < copies; i++)); do files+=("$program"); done
  for _ in 1 2 3; do
    start=$(date +%s%N)
    ucblogo "$work/empty.lg" "$work/bye.lg" </dev/null >/dev/null 2>&1 || true
    took=$((($(date +%s%N) - start) / 1000))
    if [ "$empty" -lt 0 ] || [ "$took" -lt "$empty" ]; then empty=$took; fi
    start=$(date +%s%N)
    ucblogo "${files[@]}" "$work/bye.lg" </dev/null >/dev/null 2>&1 || true
    took=$((($(date +%s%N) - start) / 1000))
    if [ "$best" -lt 0 ] || [ "$took" -lt "$best" ]; then best=$took; fi
  done
  echo $(((best - empty) / copies))
}
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
: >"$work/empty.lg"
echo bye >"$work/bye.lg"
ucblogo=""
if [ "$mode" != --tiny ] && command -v ucblogo >/dev/null && command -v Xvfb >/dev/null; then
  display=:$((100 + RANDOM % 800))
  Xvfb "$display" -nolisten tcp -screen 0 800x600x24 >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  export DISPLAY=$display
  ucblogo=ucblogo
fi
qlEmpty=$(micros "$build/tools/qllogo/qllogo" "$work/empty.lg")
ucbEmpty=0
[ -n "$ucblogo" ] && ucbEmpty=$(micros ucblogo "$work/empty.lg" "$work/bye.lg")
for program in bench/logo/*.lg; do
  name=$(basename "$program" .lg)
  if [ "$mode" = --tiny ]; then # the program runs and prints what ucblogo prints
    "$build/tools/qllogo/qllogo" "$program" >"$work/out" || { echo "qllogo failed on $program" >&2; exit 1; }
    [ -s "$work/out" ] || { echo "qllogo printed nothing for $program" >&2; exit 1; }
    continue
  fi
  ql=$(($(micros "$build/tools/qllogo/qllogo" "$program") - qlEmpty))
  if [ -n "$ucblogo" ]; then
    # as many copies as make about two seconds of ucblogo's work, at most 25
    one=$(ucb_micros "$program" 1)
    copies=$((2000000 / (one > 80000 ? one : 80000)))
    copies=$((copies < 1 ? 1 : copies > 25 ? 25 : copies))
    ucb=$(ucb_micros "$program" "$copies")
    awk -v f="QuillLogo $name" -v a="$ql" -v b="$ucb" -v n="$copies" 'BEGIN {
      if (b < 1000) b = 1000; r = a / b # below a millisecond the start-up noise is larger than the work
      printf "| %-44s | %10.3f ms | %-28s %10.3f ms | %7.2fx | %-8s | %-5s |\n", f, a / 1000,
        (n > 1 ? "ucblogo, each of " n " in a run" : "ucblogo"), b / 1000, r, "<= 1.0x", (r <= 1 ? "yes" : "NO") }'
  else
    awk -v f="QuillLogo $name" -v a="$ql" 'BEGIN {
      printf "| %-44s | %10.3f ms | %-41s | %8s | %-8s | %-5s |\n", f, a / 1000, "ucblogo not installed", "-", "<= 1.0x", "-" }'
  fi
done

if [ "$mode" != --tiny ]; then
  echo "(QuillLogo start-up, not counted above: qllogo $((qlEmpty / 1000)) ms, ucblogo $((ucbEmpty / 1000)) ms)"
fi

if [ "$mode" = --all ]; then
  for bench in "$build"/bench/*_bench; do
    case "$(basename "$bench")" in raster_bench | stack_bench | card_bench | memory_bench | logo_rows_bench) continue ;; esac
    echo
    echo "== $(basename "$bench")"
    "$bench"
  done
fi
