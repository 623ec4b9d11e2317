#!/usr/bin/env bash
# The menu entry and the AppStream metadata validate; the manual pages render
# without warnings and name their program.
# Usage: metadata_test.sh DESKTOP_FILE METAINFO_FILE MANPAGE.gz...
set -euo pipefail
desktop=$1 metainfo=$2
shift 2

desktop-file-validate "$desktop"
# --no-net: the home page is not fetched; warnings and errors fail the check.
appstreamcli validate --no-net "$metainfo"

for page in "$@"; do
  name=$(basename "$page" .1.gz)
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page renders with warnings:" >&2
    echo "$warnings" >&2
    exit 1
  fi
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page")
  grep -q "^NAME" <<<"$text" || { echo "$page has no NAME section" >&2; exit 1; }
  grep -Eq "^ *$name +- " <<<"$text" || { echo "$page does not name $name" >&2; exit 1; }
done
echo "metadata and manual pages fine"
