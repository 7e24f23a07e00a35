#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that every installed file lies where desktops look.
set -euo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

status=0
expect() {
    if [ ! -s "$prefix/$1" ]; then
        echo "missing after install: $1"
        status=1
    fi
}
expect bin/quarnello-neon
expect share/applications/quarnello-neon.desktop
expect share/icons/hicolor/scalable/apps/quarnello-neon.svg
[ -x "$prefix/bin/quarnello-neon" ] || { echo "bin/quarnello-neon is not executable"; status=1; }

desktop="$prefix/share/applications/quarnello-neon.desktop"
if [ -f "$desktop" ]; then
    # The entry must start the installed program and name the installed icon.
    grep -qx 'Exec=quarnello-neon' "$desktop" || { echo "Exec does not start quarnello-neon"; status=1; }
    grep -qx 'Icon=quarnello-neon' "$desktop" || { echo "Icon does not name quarnello-neon"; status=1; }
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$desktop" || status=1
    fi
fi
exit $status
