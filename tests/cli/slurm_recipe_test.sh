#!/usr/bin/env bash
# The README's Slurm recipe, as written there, run through a stand-in for
# sbatch on this machine: the array's tasks one after another with Slurm's
# variables, the merge's --wrap command as Slurm runs it (a /bin/sh script),
# only after every task ended well. The merged JSON Lines and CSV equal one
# run without --shard, byte for byte. What it cannot show is Slurm's own
# scheduling; it shows the recipe's shell: its quoting, options and names.
# Usage: slurm_recipe_test.sh README CLI_DIR ELEMENTS_FILE PEAK_LIST
set -euo pipefail
readme=$1 cli_dir=$2 elements=$3 peaks=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$elements" elements.txt
head -n 201 "$peaks" > peaks.csv  # 200 masses
mkdir bin
export PATH="$work/bin:$cli_dir:$PATH"

fail() { echo "FAILED: $*" >&2; exit 1; }

# The README's indented block holding `marker`, without its indent.
block() {
  awk -v marker="$1" 'BEGIN { RS = "" } /^    / && index($0, marker) { print; exit }' "$readme" |
    sed 's/^    //'
}
block '#SBATCH' > shards.sh
submit=$(block 'sbatch --parsable')
grep -q '^#SBATCH --cpus-per-task=' shards.sh || fail "no Slurm array script in $readme"
[[ $submit == *"quorva-cli batch merge"* ]] || fail "no Slurm submission in $readme"

cat > bin/sbatch << 'STANDIN'
#!/usr/bin/env bash
# sbatch [--parsable] [--array=A-B|--array=I] [--export=ALL,K=V,...]
#        [--dependency=afterok:JOB] (--wrap CMD | SCRIPT)
set -uo pipefail
parsable=0 array= exports= dependency= wrap= script=
while [ $# -gt 0 ]; do
  case $1 in
    --parsable) parsable=1 ;;
    --array=*) array=${1#--array=} ;;
    --export=*) exports=${1#--export=} ;;
    --dependency=*) dependency=${1#--dependency=} ;;
    --wrap) wrap=$2; shift ;;
    --wrap=*) wrap=${1#--wrap=} ;;
    -*) echo "sbatch: option $1 is not in the stand-in" >&2; exit 1 ;;
    *) script=$1 ;;
  esac
  shift
done
job=$(( $(cat .jobs 2> /dev/null || echo 0) + 1 ))
echo "$job" > .jobs
if [ "$parsable" = 1 ]; then echo "$job"; else echo "Submitted batch job $job"; fi
case $dependency in
  '') ;;
  afterok:*) [ -e ".ok.${dependency#afterok:}" ] || exit 0 ;;  # pending for ever
  *) echo "sbatch: dependency $dependency is not in the stand-in" >&2; exit 1 ;;
esac
IFS=, read -ra vars <<< "$exports"
for v in "${vars[@]}"; do [ "$v" = ALL ] || export "${v?}"; done
if [ -n "$wrap" ]; then
  printf '#!/bin/sh\n# This script was created by sbatch --wrap.\n\n%s\n' "$wrap" > ".wrap.$job"
  sh ".wrap.$job" > "slurm-$job.out" 2>&1 && touch ".ok.$job"
  exit 0
fi
cpus=$(sed -n 's/^#SBATCH --cpus-per-task=\([0-9]*\).*/\1/p' "$script")
first=${array%-*} last=${array#*-}
ok=1
for ((task = first; task <= last; ++task)); do
  SLURM_ARRAY_JOB_ID=$job SLURM_ARRAY_TASK_ID=$task SLURM_CPUS_PER_TASK=${cpus:-1} \
    bash "$script" > "slurm-${job}_$task.out" 2>&1 || ok=0
done
[ "$ok" = 1 ] && touch ".ok.$job"
exit 0
STANDIN
chmod +x bin/sbatch

for format in json csv; do
  rm -f part.* "all.$format"
  bash -c "$(sed "s/^FORMAT=json /FORMAT=$format /" <<< "$submit")" 2> submit.err ||
    { cat submit.err >&2; fail "submitting the $format recipe"; }
  n=$(sed -n 's/^N=\([0-9]*\).*/\1/p' <<< "$submit")
  [ "$(ls part.*."$format" | wc -l)" = "$n" ] || fail "expected $n $format parts"
  [ -e "all.$format" ] || fail "the $format merge did not run"
  quorva-cli batch peaks.csv Tolerance=2 --format "$format" > "whole.$format"
  cmp "all.$format" "whole.$format" ||
    { cat slurm-*.out >&2; fail "the merged $format differs from one run"; }
done
[ "$(wc -l < whole.json)" = 200 ] || fail "the whole run has not 200 masses"
echo "Slurm recipe: $n shards merged equal one run (JSON Lines and CSV)"
