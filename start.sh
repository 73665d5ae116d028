#!/bin/bash
# Builds voxa-sim and the demo card and starts the module, with any voxa-sim
# options given (default: port 0 on this terminal, the demo card in the
# slot unless a --card is given). It runs in the caller's directory, so
# relative paths (--script, --trace, --eeprom, --card, screenshots) are the
# caller's.
set -euo pipefail
repo="$(cd "$(dirname "$0")" && pwd)"
"$repo/scripts/install-deps.sh" --sim >&2
cmake -S "$repo" -B "$repo/build" -G Ninja >/dev/null
ninja -C "$repo/build" voxa-sim demo_card >&2
card=(--card "$repo/build/content/demo/card")
for arg in "$@"; do
    case "$arg" in
    --card | --card=*) card=() ;;
    esac
done
exec "$repo/build/bin/voxa-sim" "${card[@]}" "$@"
