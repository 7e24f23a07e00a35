#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them on a private Xvfb, the Wayland ones on a private headless sway and
# GNOME Shell; each prints its own figures.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qn_install_missing "${QN_PKGS_BUILD[@]}" "${QN_PKGS_TEST[@]}"
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)" --target engine_bench
scripts/with-xvfb.sh build/bench/bench/engine/engine_bench
# Start-up beside an empty Qt window, with and without a session bus of its own (QN_BENCH_RUNS rounds each, 10
# unless set).
cmake --build build/bench -j "$(nproc)" --target startup_bench && scripts/with-xvfb.sh build/bench/bench/startup/startup_bench
# The start key to the first click, on a desktop's session bus (QN_BENCH_TRIES tries, 40 unless set).
cmake --build build/bench -j "$(nproc)" --target start_key_bench &&
    scripts/with-xvfb.sh dbus-run-session -- build/bench/bench/program/start_key_bench
# The whole program with its window at 1 ms and 0.1 ms, against a bare XTest loop that runs at the same time on a
# twin Xvfb; QN_BENCH_ROUNDS rounds per setting (10 unless set) of QN_BENCH_SECONDS each (5), each printed, then
# their median.
cmake --build build/bench -j "$(nproc)" --target program_bench
# QN_BENCH_BESIDE_BUILD=1: meanwhile this project is built again and again, one job per core, in a session of its
# own as a build in another terminal runs (with autogroup scheduling, a session shares the CPU as one).
builder=
if [ "${QN_BENCH_BESIDE_BUILD:-0}" = 1 ]; then
    cmake -S . -B build/bench-load -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_BUILD_TESTS=OFF >/dev/null
    setsid bash -c 'while cmake --build build/bench-load --clean-first -j "$(nproc)" >/dev/null 2>&1; do :; done' &
    builder=$!
    trap 'kill -- -"$builder" 2>/dev/null' EXIT
    sleep 20
    echo "beside a build of this project, started 20 s before"
fi
scripts/with-xvfb.sh bash -c 'QN_BENCH_TWIN_DISPLAY=$DISPLAY exec scripts/with-xvfb.sh build/bench/bench/program/program_bench'
if [ -n "$builder" ]; then
    echo "load average (1 min) at the end: $(cut -d " " -f 1 /proc/loadavg)"
    kill -- -"$builder" 2>/dev/null
    trap - EXIT
fi
# The same program on headless sway at 1 ms, its clicks and keys counted where they land.
cmake --build build/bench -j "$(nproc)" --target wayland_program_bench &&
    tests/platform/wayland/with-sway.sh build/bench/bench/wayland/wayland_program_bench
# The same program on headless GNOME through the RemoteDesktop portal at 10 ms and 1 ms, with what was sent
# against what arrived.
cmake --build build/bench -j "$(nproc)" --target gnome_program_bench &&
    tests/platform/wayland/with-gnome.sh build/bench/bench/wayland/gnome_program_bench
