#!/usr/bin/env bash
# Runs a command beside a private headless GNOME Shell (Mutter) with its own session bus and an empty private
# "system bus", and ends them afterwards. GNOME Shell, the buses and so the portals they start run as a plain
# user; as root that is the user made for the tests, while the command stays root and starts the programs that
# must be that user's (the portal serves only its own user's programs) through QN_TEST_RUN_AS.
# gnome-shell looks for logind when /run/systemd/seats exists and dies without any system bus; an empty bus of
# its own is enough, and the machine's own is never touched.
set -euo pipefail
if [ $# -eq 0 ]; then echo "usage: $0 command [args...]" >&2; exit 2; fi
source "$(dirname "$0")/test_session.sh"
work=$(mktemp -d)
chmod 755 "$work"
qn_test_user
as_user=()
run_as=""
if [ -n "$test_user" ]; then
    # setpriv execs the command itself, so its process is the program's (a kill reaches the program).
    run_as="setpriv --reuid=$(id -u "$test_user") --regid=$(id -g "$test_user") --init-groups"
    read -r -a as_user <<<"$run_as"
fi
runtime="$work/runtime"
home="$work/home"
mkdir -m 700 "$runtime" "$home"
mkdir -m 755 "$work/shared"
[ -z "$test_user" ] || chown "$test_user" "$runtime" "$home"

# The session bus starts the portals and dconf.
qn_bus_config "$work/session.conf" "$runtime/session-bus" "<standard_session_servicedirs/>"
qn_bus_config "$work/system.conf" "$runtime/system-bus"

# Set before the buses start: the services they start take the bus's environment. XDG_CURRENT_DESKTOP makes the
# portal pick its GNOME part.
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$runtime" DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/session-bus"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$runtime/system-bus"
export WAYLAND_DISPLAY=wayland-gnome XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland NO_AT_BRIDGE=1
export GSETTINGS_BACKEND=dconf
unset DISPLAY

pids=()
# A hung GNOME Shell does not end on SIGTERM: what is still there after a while is killed.
end_all() {
    for pid in "$@"; do kill "$pid" 2>/dev/null || true; done
    for _ in $(seq 50); do
        local alive=""
        for pid in "$@"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ -n "$alive" ] || break
        sleep 0.1
    done
    for pid in "$@"; do kill -9 "$pid" 2>/dev/null || true; done
}
shell_pid=""
cleanup() {
    end_all "${pids[@]}" $shell_pid
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
for bus in session system; do
    "${as_user[@]}" dbus-daemon --config-file="$work/$bus.conf" --nofork --nopidfile >"$work/$bus-bus.log" 2>&1 &
    pids+=($!)
done
for _ in $(seq 100); do [ -S "$runtime/session-bus" ] && [ -S "$runtime/system-bus" ] && break; sleep 0.05; done

# No animations to wait for, and no hot corner: the test's pointer may pass the top-left corner.
"${as_user[@]}" gsettings set org.gnome.desktop.interface enable-animations false
"${as_user[@]}" gsettings set org.gnome.desktop.interface enable-hot-corners false

# GNOME Shell 43 forks at start-up to run ibus-daemon, and runs a JavaScript callback in the child before the exec.
# When another of its threads holds GLib's type lock at that moment, the child hangs on that lock for ever, and the
# shell with it, waiting for the exec: a few starts in a hundred here, before any test has begun. Such a shell is
# killed and started anew; one that fails in any other way fails the run.
hung_in_fork() {
    local child
    for child in $(pgrep -P "$1"); do
        [ "$(cat "/proc/$child/comm" 2>/dev/null)" = gnome-shell ] && return 0
    done
    return 1
}
started=""
for attempt in 1 2 3; do
    "${as_user[@]}" gnome-shell --headless --wayland --no-x11 --wayland-display="$WAYLAND_DISPLAY" \
        --virtual-monitor 1280x800 >"$work/shell.log" 2>&1 &
    shell_pid=$!
    for _ in $(seq 300); do
        if grep -q "GNOME Shell started" "$work/shell.log" 2>/dev/null; then
            started=1
            break
        fi
        kill -0 "$shell_pid" 2>/dev/null || break
        sleep 0.05
    done
    if [ -n "$started" ] || ! hung_in_fork "$shell_pid"; then break; fi
    echo "GNOME Shell hung in its fork for ibus-daemon (start $attempt); starting it again" >&2
    end_all $(pgrep -P "$shell_pid") "$shell_pid"
    wait "$shell_pid" 2>/dev/null || true
done
if [ -z "$started" ]; then
    echo "GNOME Shell did not start:" >&2
    cat "$work/shell.log" >&2
    exit 1
fi
# For the tests: the compositor, a folder its user can read, and how to start a program as that user.
export QN_TEST_SHARED_DIR="$work/shared" QN_TEST_COMPOSITOR=gnome QN_TEST_COMPOSITOR_PID="$shell_pid"
export QN_TEST_RUN_AS="$run_as" QN_TEST_SHELL_LOG="$work/shell.log"
set +e
"$@"
status=$?
set -e
exit $status
