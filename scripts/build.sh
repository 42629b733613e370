#!/usr/bin/env bash
# Configures and builds the program. build.sh [release|player|test|fuzz]: release goes to build/ (player:
# only the player and what it needs to run, its sample stack and the SiteJump plug-in, no tests or
# benchmarks), the sanitized test build to build-test/, the libFuzzer build (clang) to build-fuzz/. QL_JOBS
# sets the number of compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=${QL_JOBS:-$(nproc)}
case "$kind" in
  release) cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
           cmake --build build -j "$jobs" ;;
  player)  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
           cmake --build build -j "$jobs" --target qlplayer sitejump ;;
  test)    cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQL_SANITIZE=ON >/dev/null
           cmake --build build-test -j "$jobs" ;;
  fuzz)    CXX=clang++ CC=clang cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_FUZZ=ON >/dev/null
           cmake --build build-fuzz -j "$jobs" ;;
  *) echo "build.sh: unknown build '$kind'" >&2; exit 2 ;;
esac
