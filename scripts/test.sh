#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the format check, the native build (X11 tests on a
# private Xvfb, Wayland tests on a private headless sway, KWin and GNOME Shell) and clang-tidy on src/, the Debian package (built,
# installed, started and removed again), the engine and platform tests under AddressSanitizer+UBSan and under
# ThreadSanitizer, and the Windows program cross-built with mingw-w64 and run under Wine (the first run on a
# machine builds Qt for it, about 15 minutes).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qn_install_missing "${QN_PKGS_BUILD[@]}" "${QN_PKGS_TEST[@]}" "${QN_PKGS_WINDOWS[@]}" "${QN_PKGS_WINDOWS_DEPS[@]}" \
    "${QN_PKGS_RUN[@]}" "${QN_PKGS_PACKAGE[@]}" "${QN_PKGS_LINT[@]}" || exit 1

jobs=$(nproc)
total_pass=0
total_fail=0
failed_stages=()

# Runs a test command, shows its output, and adds the counts of ctest's summary line to the totals.
run_stage() {
    local stage=$1
    shift
    local log rc line total failed
    log=$(mktemp)
    "$@" 2>&1 | tee "$log"
    rc=${PIPESTATUS[0]}
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -n "$line" ]; then
        failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$line")
        total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
        total_pass=$((total_pass + total - failed))
        total_fail=$((total_fail + failed))
    elif [ "$rc" -ne 0 ]; then
        total_fail=$((total_fail + 1))
    fi
    [ "$rc" -eq 0 ] || failed_stages+=("$stage")
    rm -f "$log"
}

# A check that is not ctest: counts as one passed or one failed.
run_check() {
    local stage=$1
    shift
    echo "=== check: $stage"
    if "$@"; then
        total_pass=$((total_pass + 1))
    else
        total_fail=$((total_fail + 1))
        failed_stages+=("$stage")
    fi
}

# ctest in a build folder on a private X display.
run_ctest() {
    local stage=$1 dir=$2
    shift 2
    echo "=== ctest: $stage"
    run_stage "$stage" scripts/with-xvfb.sh ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@"
}

build() {
    local stage=$1 dir=$2
    shift 2
    echo "=== build: $stage"
    if ! cmake -S . -B "$dir" -G Ninja "$@" >"$dir.configure.log" 2>&1; then
        cat "$dir.configure.log"
        failed_stages+=("$stage (configure)")
        total_fail=$((total_fail + 1))
        return 1
    fi
    if ! cmake --build "$dir" -j "$jobs"; then
        failed_stages+=("$stage (build)")
        total_fail=$((total_fail + 1))
        return 1
    fi
}

run_check format scripts/format.sh --check

mkdir -p build
if build native build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_WERROR=ON -DQN_TEST_DEB_PACKAGE=ON; then
    run_ctest native build/native -LE deb
    # The Debian package goes into this machine and out again: one such run at a time.
    echo "=== ctest: deb package"
    run_stage deb flock /tmp/quarnello-neon-deb-test.lock \
        scripts/with-xvfb.sh ctest --test-dir build/native -L deb --output-on-failure
    run_check clang-tidy scripts/tidy.sh build/native
fi

if build asan build/asan -DCMAKE_BUILD_TYPE=Debug -DQN_WERROR=ON -DQN_BUILD_UI=OFF -DQN_BUILD_BENCH=OFF \
    "-DQN_SANITIZE=address,undefined"; then
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest asan+ubsan build/asan
fi

if build tsan build/tsan -DCMAKE_BUILD_TYPE=Debug -DQN_WERROR=ON -DQN_BUILD_UI=OFF -DQN_BUILD_BENCH=OFF \
    -DQN_SANITIZE=thread; then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest tsan build/tsan
fi

if [ -x scripts/test-windows.sh ]; then
    echo "=== windows (mingw-w64 + Wine)"
    run_stage windows scripts/test-windows.sh
fi

echo
if [ ${#failed_stages[@]} -gt 0 ]; then
    echo "Failed stages: ${failed_stages[*]}"
fi
echo "Total: $total_pass passed, $total_fail failed"
[ ${#failed_stages[@]} -eq 0 ] && [ "$total_fail" -eq 0 ]
