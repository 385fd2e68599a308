#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (its own build folder, incremental)
# and runs each for SECONDS on a scratch copy of its seed corpus, so the
# corpus kept in the tree is never flooded. Fails when a target finds
# anything, naming the saved input.
#
#   fuzz/run.sh SECONDS [TARGET...]      (targets: encoding headers paths dispatcher)
#
# FUZZ_BUILD: build folder (default build-fuzz); FUZZ_JOBS: build jobs (2);
# FUZZ_CORPUS: where the scratch corpora live (default FUZZ_BUILD/fuzz-corpus);
# FUZZ_FRESH=1: start from the seeds alone instead of what earlier runs found.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(dirname "$here")"
seconds="${1:?usage: fuzz/run.sh SECONDS [TARGET...]}"
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(encoding headers paths dispatcher)
build="${FUZZ_BUILD:-$src/build-fuzz}"
jobs="${FUZZ_JOBS:-2}"
scratch="${FUZZ_CORPUS:-$build/fuzz-corpus}"

for tool in clang clang++ cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz: $tool is missing; scripts/setup.sh installs clang and libclang-rt-14-dev for the fuzz targets" >&2
    exit 1
  fi
done

# The page, tests and measuring tools are not needed here; only the fuzz
# targets and the host code they link are built.
cmake -S "$src" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Fuzz -DMIRN_FUZZ=ON -DBUILD_TESTING=OFF -DMIRN_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/#/fuzz_}"

failed=()
for t in "${targets[@]}"; do
  corpus="$scratch/$t"
  artifacts="$build/fuzz-artifacts/$t"
  [ "${FUZZ_FRESH:-0}" = 1 ] && rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  echo "fuzz: $t for ${seconds}s"
  # New inputs go to the first folder only: the scratch corpus.
  if "$build/fuzz/fuzz_$t" "${dict[@]}" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$here/corpus/$t" >"$build/fuzz-$t.log" 2>&1; then
    grep -a -E '^stat::number_of_executed_units|^stat::new_units_added' "$build/fuzz-$t.log" | sed "s/^/  /" || true
  else
    failed+=("$t")
    echo "fuzz: $t FAILED; the log is $build/fuzz-$t.log, the input in $artifacts/" >&2
    grep -a -E -A40 '^(dispatcher|paths|headers|encoding): |ERROR: (AddressSanitizer|libFuzzer|LeakSanitizer)|runtime error' \
      "$build/fuzz-$t.log" | head -80 >&2 || tail -40 "$build/fuzz-$t.log" >&2
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings in ${targets[*]}"
