#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that every installed file lies where desktops look.
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
"$(dirname "$0")/installed_files_check.sh" "$prefix"
