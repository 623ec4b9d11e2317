#!/usr/bin/env bash
# The README's GNU parallel recipe, as written there, with two workers on this
# machine (-S 2/:) in place of its hosts: the merged JSON Lines and CSV equal
# one run without --shard, byte for byte, and a part cut short or missing
# makes the merge fail.
# Usage: parallel_recipe_test.sh README CLI_DIR ELEMENTS_FILE PEAK_LIST
set -euo pipefail
readme=$1 cli_dir=$2 elements=$3 peaks=$4

if ! command -v parallel > /dev/null; then
  echo "GNU parallel is missing (scripts/install-deps.sh installs Debian's 'parallel')" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$elements" elements.txt
head -n 301 "$peaks" > peaks.csv  # 300 masses
export PATH="$cli_dir:$PATH"       # quorva-cli by name, as the recipe calls it

# The recipe: the README's indented lines from "HOSTS=" to the blank line after them.
recipe=$(awk '/^    HOSTS=/ { on = 1 } on && /^$/ { exit } on { sub(/^    /, ""); print }' "$readme")
[[ $recipe == *"quorva-cli batch merge"* ]] || { echo "no GNU parallel recipe in $readme" >&2; exit 1; }
recipe=$(sed 's|^HOSTS=[^ ]*|HOSTS=2/:|' <<< "$recipe")
csv_recipe=$(sed 's/--format json/--format csv/g; s/\.jsonl/.csv/g' <<< "$recipe")

fail() { echo "FAILED: $*" >&2; exit 1; }

bash -c "$recipe" 2> recipe.err || { cat recipe.err >&2; fail "the JSON Lines recipe"; }
bash -c "$csv_recipe" 2> recipe.err || { cat recipe.err >&2; fail "the CSV recipe"; }
n=$(sed -n 's/^N=\([0-9]*\).*/\1/p' <<< "$recipe")
[ "$(ls part.*.jsonl | wc -l)" = "$n" ] || fail "expected $n JSON Lines parts"

quorva-cli batch peaks.csv Tolerance=2 --format json > whole.jsonl
quorva-cli batch peaks.csv Tolerance=2 --format csv > whole.csv
[ "$(wc -l < whole.jsonl)" = 300 ] || fail "the whole run has not 300 masses"
cmp all.jsonl whole.jsonl || fail "the merged JSON Lines differ from one run"
cmp all.csv whole.csv || fail "the merged CSV differs from one run"

merge() {  # FORMAT EXT: the recipe's merge, status and messages kept
  quorva-cli batch merge peaks.csv Tolerance=2 --format "$1" --shards "$n" \
    $(seq -f "part.%g.$2" 1 "$n") > merged 2> merge.err
}
merge json jsonl || fail "the merge of whole parts"
# A part through a pipe, read once.
quorva-cli batch merge peaks.csv Tolerance=2 --format json --shards "$n" <(cat part.1.jsonl) \
  $(seq -f 'part.%g.jsonl' 2 "$n") > piped || fail "the merge of a piped part"
cmp piped whole.jsonl || fail "the merge of a piped part differs from one run"

# A part cut short inside its last line, and one cut after a whole line.
head -c -25 part.3.jsonl > cut && mv cut part.3.jsonl
if merge json jsonl; then fail "a JSON Lines part cut short was merged"; fi
grep -q "part.3.jsonl (shard 3 of $n).*cut short" merge.err || fail "message: $(cat merge.err)"
[ ! -s merged ] || fail "a failed merge wrote output"
head -n -1 part.2.csv > cut && mv cut part.2.csv
if merge csv csv; then fail "a CSV part without its last line was merged"; fi
grep -q "part.2.csv (shard 2 of $n).*incomplete" merge.err || fail "message: $(cat merge.err)"

# A missing part: whole parts again, then one taken away.
bash -c "$recipe" 2> /dev/null
rm part.5.jsonl
if merge json jsonl; then fail "a merge without part 5 succeeded"; fi
grep -q "cannot open 'part.5.jsonl'" merge.err || fail "message: $(cat merge.err)"
echo "GNU parallel recipe: $n shards merged equal one run (JSON Lines and CSV); cut and missing parts refused"
