#!/bin/bash
# Builds voxa-sim and starts the module, with any voxa-sim options given
# (default: port 0 on this terminal).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh >&2
cmake -S . -B build -G Ninja >/dev/null
ninja -C build voxa-sim >&2
exec build/bin/voxa-sim "$@"
