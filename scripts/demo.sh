#!/usr/bin/env bash
# Installs the dependencies, builds the optimised configuration and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target zvk_demo
# The demo's mail servers start as root; ask for sudo now rather than in the
# middle of the demo's output.
[ "$(id -u)" -eq 0 ] || sudo -v
./build/release/demo/zvk_demo "$@"
