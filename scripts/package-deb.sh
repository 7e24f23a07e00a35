#!/usr/bin/env bash
# Builds the release Debian package with CPack and prints its path.
# Usage: scripts/package-deb.sh [build-folder [cmake-options...]]; the folder (build/deb by default) ends up with
# this one .deb in it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qn_install_missing "${QN_PKGS_BUILD[@]}" "${QN_PKGS_PACKAGE[@]}" >&2
dir=${1:-build/deb}
shift $(($# > 0 ? 1 : 0))
mkdir -p "$dir"

# Debian's compiler and linker flags: hardening (fortify, stack protector, relro, bindnow) and source paths
# made relative. Given explicitly: CMake reads CXXFLAGS and LDFLAGS on the first configure only, and never CPPFLAGS.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    "-DCMAKE_CXX_FLAGS=$CPPFLAGS $CXXFLAGS" "-DCMAKE_EXE_LINKER_FLAGS=$LDFLAGS" \
    -DQN_BUILD_TESTS=OFF -DQN_BUILD_BENCH=OFF "$@" >"$dir/configure.log" || { cat "$dir/configure.log" >&2; exit 1; }
cmake --build "$dir" -j "$(nproc)" >&2
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB >cpack.log) || { cat "$dir/cpack.log" >&2; exit 1; }
ls "$dir"/*.deb
