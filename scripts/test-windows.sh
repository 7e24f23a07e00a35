#!/usr/bin/env bash
# Cross-builds the program and its Windows tests with mingw-w64 and runs them under Wine, on a private Xvfb display,
# in a Wine prefix of their own under the build folder. Then prints the 1 ms cadence of the waiters. The static Qt
# and ICU it links are built first when this machine has none yet (scripts/build-mingw-deps.sh).
# Usage: scripts/test-windows.sh [extra ctest arguments]
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qn_install_missing cmake ninja-build "${QN_PKGS_WINDOWS[@]}" xvfb xdotool || exit 1

stage_start=$(date +%s)
scripts/build-mingw-deps.sh || exit 1
eval "$(scripts/build-mingw-deps.sh --prefixes | sed 's/^/export /')"
deps_end=$(date +%s)
dir=build/windows
mkdir -p build
echo "=== build: windows (mingw-w64 cross build)"
if ! cmake --preset mingw-cross-wine >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"
    exit 1
fi
cmake --build --preset mingw-cross-wine -j "$(nproc)" || exit 1
build_end=$(date +%s)

export WINEPREFIX="$PWD/$dir/wineprefix"
# Wine takes the host's fonts from fontconfig's folders, the colour emoji font too, and Qt crashes in Wine's
# outline metrics of that bitmap-only font when it falls back to it for the window's emoji (Windows has no such
# font; Segoe UI Emoji serves there). Wine gets every font folder but that one.
# Written before it is named: fc-list below must read the host's own configuration, not this half-written file.
wine_fonts_conf="$PWD/$dir/wine-fonts.conf"
{
    echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd"><fontconfig>'
    fc-list : file | sed -E 's|/[^/]*: *$||' | sort -u | while read -r font_dir; do
        # Listed whole first: grep -q leaves at a match, and a long listing would end by SIGPIPE, which pipefail
        # would take for no match.
        grep -qi 'coloremoji' <<<"$(ls "$font_dir")" || echo "<dir>$font_dir</dir>"
    done
    echo "<cachedir>$PWD/$dir/fontconfig-cache</cachedir></fontconfig>"
} >"$wine_fonts_conf"
export FONTCONFIG_FILE="$wine_fonts_conf"
export WINEARCH=win64
export WINEDEBUG=-all
# No debugger (a crash would wait in its dialog for ever), no Mono or Gecko installer prompts.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
mkdir -p "$WINEPREFIX"

# Everything that talks to Wine runs inside with-xvfb.sh's display; the Wine server of this prefix is ended on
# every way out, since it would otherwise outlive the display and keep the prefix busy.
run_in_wine() {
    set -u
    trap 'wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1' EXIT
    # A persistent server first: wineboot and every test then talk to the same one instead of each starting
    # (and waiting out) their own.
    wineserver -p
    wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; exit 1; }
    # Debian's Wine never reads its own fonts from where fonts-wine puts them: without them in the prefix the
    # window's text falls back to a symbol font, and a line edit's text does not show at all.
    cp -n /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
    # Windows 10: the listener then takes the ToUnicodeEx path that keeps dead keys, as on current Windows.
    wine reg add 'HKCU\Software\Wine' /v Version /d win10 /f >/dev/null 2>&1
    # Wine closes its desktop seconds after the last program leaves it, and every program that comes later
    # waits for it to restart: one program stays on the desktop while the tests come and go.
    local keeper_log="$QN_WIN_DIR/desktop-keeper.log"
    wine "$QN_WIN_DIR/tests/platform/windows/win_desktop_keeper.exe" >"$keeper_log" 2>&1 &
    local keeper=$!
    for _ in $(seq 1 300); do
        grep -q ready "$keeper_log" 2>/dev/null && break
        kill -0 "$keeper" 2>/dev/null || break
        sleep 0.1
    done
    grep -q ready "$keeper_log" 2>/dev/null || echo "warning: the desktop keeper did not start; tests may be slow" >&2
    local rc=0
    echo "=== ctest: windows (Wine $(wine --version 2>/dev/null))"
    ctest --test-dir "$QN_WIN_DIR" --output-on-failure -j 2 "$@" || rc=$?
    echo "=== 1 ms cadence under Wine (reported, not asserted)"
    wine "$QN_WIN_DIR/tests/platform/windows/win_wait_cadence.exe" 1000 || true
    kill "$keeper" 2>/dev/null
    return $rc
}
export -f run_in_wine
export QN_WIN_DIR="$dir"

trap 'WINEPREFIX="$WINEPREFIX" wineserver -k >/dev/null 2>&1' EXIT
scripts/with-xvfb.sh bash -c 'run_in_wine "$@"' _ "$@"
rc=$?
end=$(date +%s)
echo "Windows stage: $((end - stage_start)) s (Qt and ICU $((deps_end - stage_start)) s," \
    "build $((build_end - deps_end)) s, Wine $((end - build_end)) s)"
exit $rc
