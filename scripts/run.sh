#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quarnello NEON. Without a display it starts the app on a
# virtual one, saves a screenshot and says where.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qn_install_missing "${QN_PKGS_BUILD[@]}" "${QN_PKGS_RUN[@]}"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$(nproc)"
app=build/release/bin/quarnello-neon

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    exec "$app"
fi

shot="$PWD/build/quarnello-neon-screenshot.png"
echo "No display found: starting Quarnello NEON on a virtual display."
scripts/with-xvfb.sh bash -c '
    "$1" & app_pid=$!
    for _ in $(seq 1 50); do
        xwininfo -root -tree 2>/dev/null | grep -q "Quarnello NEON" && break
        sleep 0.1
    done
    sleep 0.5
    win=$(xwininfo -name "Quarnello NEON" 2>/dev/null | awk "/Window id:/ {print \$4}")
    import -window "${win:-root}" "$2"
    kill "$app_pid"; wait "$app_pid" 2>/dev/null || true
' _ "$app" "$shot"
echo "Screenshot saved to $shot"
