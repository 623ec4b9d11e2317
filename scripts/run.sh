#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default
cmake --build --preset default
if [ -x build/app/quorva ]; then
  exec build/app/quorva "$@"
fi
# Until the desktop program is in place, show a sample search from the command line.
exec build/cli/quorva-cli "$@"
