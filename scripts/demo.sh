#!/usr/bin/env bash
# Installs the dependencies, builds the optimised configuration and runs the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target zvk_demo
./build/release/demo/zvk_demo "$@"
