#!/usr/bin/env bash
# Makes the README's screenshots: the real program on a private Xvfb, driven with xdotool like a user would,
# captured with ImageMagick's import. Writes docs/screenshot-mouse-clicker-de.png and docs/screenshot-key-holder-en.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qn_install_missing "${QN_PKGS_BUILD[@]}" "${QN_PKGS_RUN[@]}" xdotool
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target quarnello-neon
mkdir -p docs

scripts/with-xvfb.sh bash -c '
set -euo pipefail
app=$1 docs=$2
work=$(mktemp -d)
(cd "$work" && exec "$app") >/dev/null 2>&1 &
app_pid=$!
trap "kill $app_pid 2>/dev/null || true; rm -rf \"$work\"" EXIT
window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Quarnello NEON$" | head -n 1)

# Clicks a point of the window, then takes the pointer away so that no hover colour shows.
click() {
    xdotool mousemove --window "$window" "$1" "$2" click 1
    sleep 0.3
    xdotool mousemove 1200 1000
    sleep 0.3
}
shot() {
    sleep 0.5
    import -window "$window" "$docs/$1"
    echo "wrote $docs/$1"
}

xdotool mousemove 1200 1000
shot screenshot-mouse-clicker-de.png

# Sidebar: "Key Holder" is the fourth navigation button, the language menu sits at the bottom.
click 110 288
click 110 510
xdotool key Down Return
sleep 0.3
xdotool mousemove 1200 1000
shot screenshot-key-holder-en.png
' _ "$PWD/build/release/bin/quarnello-neon" "$PWD/docs"
