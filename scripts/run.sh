#!/usr/bin/env bash
# Installs what is missing, builds the player alone (no tests or benchmarks), and starts it with the given
# arguments (a stack to open; the sample stack samples/tour.stk of the build when none is named).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh" player
# Without a stack named, the sample stack the build writes.
[ $# -eq 0 ] && set -- "$here/../build/samples/tour.stk"
exec "$here/../build/qlplayer" "$@"
