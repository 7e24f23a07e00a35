#!/usr/bin/env bash
# Formats the C++ sources with the committed .clang-format.
# Usage: scripts/format.sh           rewrites every file that is not formatted
#        scripts/format.sh --check   changes nothing; lists the files that are not formatted and fails if any
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qn_install_missing "${QN_PKGS_LINT[@]}" || exit 1

mapfile -t files < <(find src tests bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
if [ "${1:-}" = "--check" ]; then
    unformatted=()
    for f in "${files[@]}"; do
        clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
    done
    if [ ${#unformatted[@]} -gt 0 ]; then
        echo "Not formatted (scripts/format.sh fixes them):"
        printf '  %s\n' "${unformatted[@]}"
        exit 1
    fi
    echo "All ${#files[@]} files are formatted."
else
    clang-format-14 -i "${files[@]}"
fi
