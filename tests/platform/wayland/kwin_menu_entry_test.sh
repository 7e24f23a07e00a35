#!/usr/bin/env bash
# Installs the build into a fresh prefix, whose menu entry KWin then finds, and runs the menu-entry test on a KWin
# with its own permission checks: kwin_menu_entry_test.sh CMAKE BUILD-FOLDER TEST-PROGRAM
set -euo pipefail
cmake=$1
build=$2
tests=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
chmod 755 "$prefix"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
export XDG_DATA_DIRS="$prefix/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
QN_KWIN_PERMISSION_CHECKS=1 QN_INSTALLED_PROGRAM="$prefix/bin/quarnello-neon" \
    QN_INSTALLED_ENTRY="$prefix/share/applications/quarnello-neon.desktop" \
    "$(dirname "$0")/with-kwin.sh" "$tests" --gtest_filter='KWinMenuEntry.*'
