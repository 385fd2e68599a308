#!/usr/bin/env bash
# Builds the measuring tools, then reports the host's own figures and, on a
# private display, start-up, the command channel, the editor in the real web
# view, and last the speed table: Mirn as a user meets it, each figure beside
# its anchor (build/bench/speed.json). Nothing here passes or fails on time.
#   MIRN_BUILD_DIR     build folder (default: build)
#   MIRN_BENCH_PARTS   parts to run, of host,storage,watch,startup,app,look,aids,format,tables,export,versions,windows,longline,speed
#                      (default all; only speed when MIRN_BENCH_ROWS is set)
#   MIRN_BENCH_ROWS    rows of the speed table, e.g. 1,2,5 (default all; 10 is typing with spelling on and off)
#   MIRN_BENCH_REPEATS rounds of each speed row, medians reported (default 3)
#   MIRN_BENCH_RUNS    launches of each application for start-up (default 7)
#   MIRN_BENCH_FILTER  host_bench filter (a regular expression)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${MIRN_BUILD_DIR:-$root/build}
if [ -n "${MIRN_BENCH_ROWS:-}" ]; then
  parts=${MIRN_BENCH_PARTS:-speed}
else
  parts=${MIRN_BENCH_PARTS:-host,storage,watch,startup,app,look,aids,format,tables,export,versions,windows,longline,speed}
fi
want() { [[ ",$parts," == *",$1,"* ]]; }

# Configure first, so a build folder made before the targets existed knows them.
cmake -S "$root" -B "$build" >/dev/null
targets=(bare-webview screen-watch)
want host && targets+=(host_bench)
want storage && targets+=(storage_bench)
want watch && targets+=(watch_bench)
want startup && targets+=(mirn-measure)
cmake --build "$build" --target "${targets[@]}" --parallel 2
mkdir -p "$build/bench"

if want host; then
  echo
  echo "==== host work (Google Benchmark) ===="
  timeout 600 "$build/bench/host_bench" --benchmark_filter="${MIRN_BENCH_FILTER:-.}"
fi

if want storage; then
  echo
  echo "==== document storage (Google Benchmark) ===="
  timeout 900 "$build/bench/storage_bench" --benchmark_filter="${MIRN_BENCH_FILTER:-.}"
fi

if want watch; then
  echo
  echo "==== disk watching (Google Benchmark) ===="
  timeout 600 "$build/bench/watch_bench" --benchmark_filter="${MIRN_BENCH_FILTER:-.}"
fi

cd "$root"
if want startup; then
  echo
  echo "==== the application on a private display ===="
  timeout 1200 "$root/tests/e2e/with-display.sh" node "$root/bench/startup.mjs" \
    "$build/bench/mirn-measure" "$build/bench/bare-webview" "$build/bench/last-run.json"
fi

if want app; then
  echo
  echo "==== the editor and outside changes in the real web view ===="
  timeout 1800 "$root/tests/e2e/with-display.sh" node "$root/bench/app.mjs" "$build/mirn" "$build/bench/app-run.json"
fi

if want look; then
  echo
  echo "==== the settings sheet and a change of page colour in the real web view ===="
  timeout 600 "$root/tests/e2e/with-display.sh" node "$root/bench/appearance.mjs" "$build/mirn" "$build/bench/look.json"
fi

if want aids; then
  echo
  echo "==== a keystroke with the counts in 64 MiB and the writing aids in 1 MiB (headless Chromium) ===="
  timeout 1200 node "$root/bench/aids.mjs" "$build/bench/aids.json"
fi

if want format; then
  echo
  echo "==== a formatting command in 10 MiB and folding a 1 MiB section (headless Chromium) ===="
  timeout 900 node "$root/bench/format.mjs" "$build/bench/format.json"
fi

if want tables; then
  echo
  echo "==== typing in a cell of a 2,000-row table and sideways steps of a table (headless Chromium) ===="
  timeout 600 node "$root/bench/tables.mjs" "$build/bench/tables.json"
fi

if want export; then
  echo
  echo "==== HTML export of 1 MiB, PDF of 100 pages, and both for 10 MiB, in the real application ===="
  timeout 1800 "$root/tests/e2e/with-display.sh" node "$root/bench/export.mjs" "$build/mirn" "$build/bench/export.json"
fi

if want versions; then
  echo
  echo "==== a 64 MiB save with and without keeping its version, and 10 MiB compared with its 10 MiB version, in the real application ===="
  timeout 1800 "$root/tests/e2e/with-display.sh" node "$root/bench/versions.mjs" "$build/mirn" "$build/bench/versions.json"
fi

if want windows; then
  echo
  echo "==== memory of 1, 5 and 20 windows, beside as many bare windows ===="
  timeout 2400 "$root/tests/e2e/with-display.sh" node "$root/bench/windows.mjs" \
    "$build/mirn" "$build/bench/bare-webview" "$build/bench/windows.json"
fi

if want longline; then
  echo
  echo "==== a file of one line of 24 and 64 MiB: open, keys at its end, Ctrl+S, beside ordinary Markdown of the size ===="
  timeout 2400 "$root/tests/e2e/with-display.sh" node "$root/bench/long-line.mjs" "$build/mirn" "$build/bench/long-line.json"
fi

if want speed; then
  echo
  echo "==== speed as a user meets it, beside its anchors ===="
  timeout 2400 "$root/tests/e2e/with-display.sh" node "$root/bench/speed.mjs" \
    "$build/mirn" "$build/bench/bare-webview" "$build/bench/speed.json"
fi
