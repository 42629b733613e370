#!/usr/bin/env bash
# Installs what is missing, builds the player alone, and starts it with the given arguments (a stack to open).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh"
"$here/build.sh" player
exec "$here/../build/qlplayer" "$@"
