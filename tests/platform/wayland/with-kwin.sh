#!/usr/bin/env bash
# Runs a command inside a private headless KWin and session D-Bus, and ends both afterwards. KWin runs as the
# caller, from a copy of its binary: the installed one carries the file capability cap_sys_resource, which a
# sandbox may refuse to grant ("Operation not permitted"), and a copy carries none. KWin offers its fake input only
# to programs whose desktop entry asks for it; KWIN_WAYLAND_NO_PERMISSION_CHECKS lets the tests have it, unless
# QN_KWIN_PERMISSION_CHECKS=1 asks for KWin's own checks.
set -euo pipefail
if [ $# -eq 0 ]; then echo "usage: $0 command [args...]" >&2; exit 2; fi
if [ -z "${QN_KWIN_BUS:-}" ]; then
    # The bus ends when the command does.
    exec env QN_KWIN_BUS=1 dbus-run-session -- "$0" "$@"
fi
unset QN_KWIN_BUS
work=$(mktemp -d)
chmod 755 "$work"
runtime="$work/runtime"
mkdir -m 700 "$runtime" "$work/config" "$work/data" "$work/cache"
cp "$(command -v kwin_wayland)" "$work/kwin_wayland"
socket=wayland-kwin

kwin_pid=""
cleanup() {
    [ -z "$kwin_pid" ] || kill "$kwin_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# KWin keeps its settings in the private folders, not in the caller's home.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$runtime"
unset DISPLAY WAYLAND_DISPLAY
checks=(KWIN_WAYLAND_NO_PERMISSION_CHECKS=1)
[ "${QN_KWIN_PERMISSION_CHECKS:-}" != 1 ] || checks=()
env "${checks[@]}" "$work/kwin_wayland" --virtual --no-lockscreen --no-kactivities --width 1280 --height 720 \
    --socket "$socket" >"$work/kwin.log" 2>&1 &
kwin_pid=$!
for _ in $(seq 200); do
    [ -S "$runtime/$socket" ] && break
    kill -0 "$kwin_pid" 2>/dev/null || break
    sleep 0.05
done
if [ ! -S "$runtime/$socket" ]; then
    echo "KWin did not start:" >&2
    cat "$work/kwin.log" >&2
    exit 1
fi
export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland QN_TEST_COMPOSITOR=kwin QN_TEST_COMPOSITOR_PID="$kwin_pid"
set +e
"$@"
status=$?
set -e
exit $status
