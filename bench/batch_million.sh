#!/usr/bin/env bash
# quorva-cli batch over 1 000 000 masses, timed and measured as a whole
# process: wall time, CPU time and peak memory (GNU time's maximum resident
# set), for one unsharded run and, with SHARDS > 1, for the shards run one
# after another and their merge (quorva-cli batch merge).
#
# The list: the benchmark list's 10 000 masses (bench/data/chnops10000.csv)
# a hundred times, each round shifted by 0.0001 u more, so that every mass
# differs; the search: the benchmark's (C H N O P S 0-10 000 with the list's
# element masses, +-1 mmu, no RDB limit).
#
# Usage: bench/batch_million.sh [QUORVA_CLI] [FORMAT] [JOBS] [SHARDS]
#   defaults: build/cli/quorva-cli csv 0 (every core) 1; ROUNDS=1 in the
#   environment makes the list 10 000 masses (a quick try).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli=$(realpath "${1:-$root/build/cli/quorva-cli}")
format=${2:-csv}
jobs=${3:-0}
shards=${4:-1}
[ -x /usr/bin/time ] || { echo "GNU time is missing (Debian package 'time')" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$root/res/elements.txt" .
awk -F, -v rounds="${ROUNDS:-100}" 'NR == FNR && FNR > 1 { mass[++n] = $2; next }
         END { print "mass"
               for (round = 0; round < rounds; ++round)
                 for (i = 1; i <= n; ++i) printf "%.6f\n", mass[i] + round * 0.0001 }' \
  "$root/bench/data/chnops10000.csv" /dev/null > peaks.csv
settings=(Tolerance=1 RDB=-1000000 C_max=10000 H_max=10000 N_max=10000 O_max=10000
          P_max=10000 S_max=10000 --slot 2=H,1.00782503207,1 --slot 4=N,14.0030740048,3
          --slot 6=O,15.99491461956,2 --slot 10=P,30.97376163,3 --slot 11=S,31.97207100,2
          --format "$format")
jobsArg=()
[ "$jobs" -gt 0 ] && jobsArg=(--jobs "$jobs")

measure() {  # LABEL OUTPUT COMMAND...: the command's figures on one line
  local label=$1 output=$2
  shift 2
  /usr/bin/time -f '%e %U %S %M' -o figures "$@" > "$output"
  awk -v label="$label" -v lines="$(wc -l < "$output")" '{
    printf "%-24s %8.1f s wall %8.1f s CPU %8.1f MiB peak %10d lines\n", label, $1, $2 + $3,
           $4 / 1024, lines }' figures
}

echo "$(($(wc -l < peaks.csv) - 1)) masses, --format $format, jobs ${jobs/#0/every core} ($(nproc) here)"
measure "one run" whole "$cli" batch peaks.csv "${settings[@]}" "${jobsArg[@]}"
if [ "$shards" -gt 1 ]; then
  for i in $(seq 1 "$shards"); do
    measure "shard $i/$shards" "part.$i" "$cli" batch peaks.csv "${settings[@]}" "${jobsArg[@]}" \
      --shard "$i/$shards"
  done
  measure "merge of $shards parts" merged "$cli" batch merge peaks.csv "${settings[@]}" \
    --shards "$shards" $(seq -f 'part.%g' 1 "$shards")
  cmp -s merged whole && echo "the merge equals the one run, byte for byte" ||
    { echo "the merge differs from the one run" >&2; exit 1; }
fi
