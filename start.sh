#!/bin/bash
# Builds voxa-sim and starts the module, with any voxa-sim options given
# (default: port 0 on this terminal). It runs in the caller's directory, so
# relative paths (--script, --trace, --eeprom, screenshots) are the caller's.
set -euo pipefail
repo="$(cd "$(dirname "$0")" && pwd)"
"$repo/scripts/install-deps.sh" >&2
cmake -S "$repo" -B "$repo/build" -G Ninja >/dev/null
ninja -C "$repo/build" voxa-sim >&2
exec "$repo/build/bin/voxa-sim" "$@"
