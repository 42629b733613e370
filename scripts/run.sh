#!/usr/bin/env bash
# Installs what is missing, builds, and starts the player with the given arguments (a stack to open).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh" release
exec "$here/../build/qlplayer" "$@"
