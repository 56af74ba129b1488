#!/usr/bin/env bash
# Shows that scanning a C source for boundary values costs well under parsing
# it with tree-sitter: builds an optimised bench program and times both on a
# generated 10 MB C file (or the file given). Extra arguments go to the
# program: [--megabytes N] [--runs N] [SOURCE.c]; or --hostile [--scale N] to
# time long lines built to defeat a backtracking scan, N times their size.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BENCH_BUILD_DIR:-build/bench}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTERVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target boundary-bench >/dev/null
"$build/bench/boundary-bench" "$@"
