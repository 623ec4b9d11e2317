#!/usr/bin/env bash
# Runs one fuzz target for a while: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
# TARGET is element_reader, text_conversions, cli_arguments, search_differential,
# measured_pattern, peak_list, batch_input, ion_table, shard_merge or mgf_reader.
# Builds build-fuzz (clang, ASan, UBSan) as needed. The run starts from the
# committed corpus and keeps what it finds in build-fuzz/fuzz/TARGET/corpus;
# a failing input lands in build-fuzz/fuzz/TARGET/ as crash-*, timeout-* or
# slow-unit-*. To keep a new input as a test, copy it into tests/fuzz/corpus/TARGET/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
if [ ! -d "tests/fuzz/corpus/$target" ]; then
  echo "fuzz.sh: no fuzz target '$target' (see tests/fuzz/corpus/)" >&2
  exit 2
fi
scripts/install-deps.sh
[ -f build-fuzz/CMakeCache.txt ] || cmake --preset fuzz
cmake --build build-fuzz --target "fuzz_$target"
root=$PWD
work=$root/build-fuzz/fuzz/$target
mkdir -p "$work/corpus"
cd "$work"  # where libFuzzer puts the logs of -jobs runs
exec "$root/build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$@" \
  "$work/corpus" "$root/tests/fuzz/corpus/$target"
