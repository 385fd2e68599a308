#!/usr/bin/env bash
# Builds the measuring tools, then reports the host's own figures and, on a
# private display, start-up to first frame and the command channel's figures.
# Nothing here passes or fails on time.
#   MIRN_BUILD_DIR   build folder (default: build)
#   MIRN_BENCH_RUNS  launches of each application for start-up (default 7)
#   MIRN_BENCH_FILTER  host_bench filter (a regular expression)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MIRN_BUILD_DIR:-$root/build}

# Configure first, so a build folder made before the targets existed knows them.
cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target mirn-measure bare-webview host_bench storage_bench watch_bench --parallel 2

echo
echo "==== host work (Google Benchmark) ===="
timeout 600 "$build/bench/host_bench" --benchmark_filter="${MIRN_BENCH_FILTER:-.}"

echo
echo "==== document storage (Google Benchmark) ===="
timeout 900 "$build/bench/storage_bench" --benchmark_filter="${MIRN_BENCH_FILTER:-.}"

echo
echo "==== disk watching (Google Benchmark) ===="
timeout 600 "$build/bench/watch_bench" --benchmark_filter="${MIRN_BENCH_FILTER:-.}"

echo
echo "==== the application on a private display ===="
cd "$root"
timeout 1200 "$root/tests/e2e/with-display.sh" node "$root/bench/startup.mjs" \
  "$build/bench/mirn-measure" "$build/bench/bare-webview" "$build/bench/last-run.json"

echo
echo "==== the editor and outside changes in the real web view ===="
timeout 1800 "$root/tests/e2e/with-display.sh" node "$root/bench/app.mjs" "$build/mirn" "$build/bench/app-run.json"
