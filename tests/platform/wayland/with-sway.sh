#!/usr/bin/env bash
# Runs a command inside a private headless sway session and session D-Bus, and ends both afterwards.
# sway refuses to run as root: as root it runs as a plain user made for the tests, while the command stays root
# (a root client may use that user's socket), so a build tree that user cannot read still works. The bus lets
# both users in, since sway runs the bindings' commands as its own user.
set -euo pipefail
if [ $# -eq 0 ]; then echo "usage: $0 command [args...]" >&2; exit 2; fi
source "$(dirname "$0")/test_session.sh"
work=$(mktemp -d)
chmod 755 "$work"
qn_test_user
as_user=()
[ -z "$test_user" ] || as_user=(runuser -u "$test_user" --)
runtime="$work/runtime"
mkdir -m 700 "$runtime"
[ -z "$test_user" ] || chown "$test_user" "$runtime"
mkdir -m 755 "$work/shared"

cat >"$work/sway.conf" <<'CONF'
output HEADLESS-1 resolution 1280x720
CONF
chmod 644 "$work/sway.conf"
qn_bus_config "$work/bus.conf" "$work/bus"

dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/dbus.log" 2>&1 &
bus_pid=$!
sway_pid=""
cleanup() {
    [ -z "$sway_pid" ] || kill "$sway_pid" 2>/dev/null || true
    kill "$bus_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -S "$work/bus" ] && break; sleep 0.05; done
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"

"${as_user[@]}" env XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$work/sway.conf" >"$work/sway.log" 2>&1 &
sway_pid=$!
socket=""
ipc=""
for _ in $(seq 200); do
    socket=$(find "$runtime" -maxdepth 1 -name 'wayland-*' -type s -print -quit)
    ipc=$(find "$runtime" -maxdepth 1 -name 'sway-ipc.*.sock' -type s -print -quit)
    [ -n "$socket" ] && [ -n "$ipc" ] && break
    if ! kill -0 "$sway_pid" 2>/dev/null; then break; fi
    sleep 0.05
done
if [ -z "$socket" ] || [ -z "$ipc" ]; then
    echo "sway did not start:" >&2
    cat "$work/sway.log" >&2
    exit 1
fi
unset DISPLAY
export XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" SWAYSOCK="$ipc" XDG_SESSION_TYPE=wayland
# For the tests: the compositor and its process, and a folder its user can read, for programs its bindings run.
export QN_TEST_SHARED_DIR="$work/shared" QN_TEST_COMPOSITOR=sway QN_TEST_COMPOSITOR_PID="$sway_pid"
set +e
"$@"
status=$?
set -e
exit $status
