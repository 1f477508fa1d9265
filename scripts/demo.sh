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
# The managed host: a cryptomail sent and loaded through the C# object model.
if command -v mono >/dev/null && command -v mcs >/dev/null; then
  cmake --build --preset release --target cryptomail_host
  ZVK_SOURCE_DIR="$PWD" ZVK_LOCAL_SERVICE=build/release/local_service/zvk_local_service \
    LD_LIBRARY_PATH=build/release/managed_api mono build/release/managed_api/cryptomail_host.exe
fi
