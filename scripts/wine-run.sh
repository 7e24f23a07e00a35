#!/usr/bin/env bash
# Runs a Windows test program under Wine (ctest's emulator for the cross build). Once in a while a cold Wine fails
# to start the process at all: it ends at once with an error status and not one byte of output. That case alone
# is tried once more, and said so; a program that ran and failed, printing anything, is not.
# Usage: scripts/wine-run.sh PROGRAM.exe [arguments...]
set -uo pipefail
wine=$(command -v wine || command -v wine64) || { echo "wine-run: no wine on PATH" >&2; exit 127; }
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2; do
    "$wine" "$@" >"$out" 2>&1
    rc=$?
    cat "$out"
    if [ "$rc" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 2 ]; then exit "$rc"; fi
    echo "wine-run: Wine ended $1 with status $rc before it printed anything; starting it once more" >&2
done
