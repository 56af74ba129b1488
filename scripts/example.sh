#!/usr/bin/env bash
# Builds the checker and runs it on the sample pair in examples/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release
./build/release/tervo-test-complexity/src/tervo-test-complexity \
  examples/test_battery_monitor.c examples/battery_monitor.c "$@"
