#!/usr/bin/env bash
# Runs clang-tidy with the committed .clang-tidy on every source file under src/ that a build folder compiles
# (its compile_commands.json), and fails on any warning.
# Usage: scripts/tidy.sh [build folder, default build/native]
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qn_install_missing "${QN_PKGS_LINT[@]}" || exit 1

dir=${1:-build/native}
if [ ! -f "$dir/compile_commands.json" ]; then
    echo "No $dir/compile_commands.json: build that folder first." >&2
    exit 1
fi
src="$PWD/src/"
mapfile -t files < <(grep -o '"file": "[^"]*"' "$dir/compile_commands.json" | sed -E 's/^"file": "(.*)"$/\1/' |
    grep -F "$src" | sort -u)
echo "clang-tidy on ${#files[@]} files of src/"
log=$(mktemp)
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 1 clang-tidy-14 -p "$dir" --quiet >"$log" 2>/dev/null
rc=$?
# Only our findings; clang-tidy also prints how many warnings of system headers it suppressed.
grep -E '(warning|error):' "$log" | sort -u
count=$(grep -cE '(warning|error):' "$log")
rm -f "$log"
if [ "$rc" -ne 0 ] || [ "$count" -ne 0 ]; then
    echo "clang-tidy: $count findings"
    exit 1
fi
echo "clang-tidy: no findings"
