#!/usr/bin/env bash
# Builds the static Qt 6 and ICU that the Windows program links, for x86_64 mingw-w64, from Debian's source
# packages of the same versions as the installed Linux ones (Qt's cross build runs Debian's moc, rcc and uic, and
# ICU's runs Debian's icupkg and pkgdata, so the versions must match). Each lands once per machine in a cache
# outside any build folder, in a folder named after its version and a hash of its recipe; a changed recipe builds
# afresh beside the old one. Qt takes about 15 minutes on 2 cores, ICU about 2.
#
# Usage: scripts/build-mingw-deps.sh            builds what is missing
#        scripts/build-mingw-deps.sh --prefixes prints QN_QT_PREFIX=... and QN_ICU_PREFIX=..., builds nothing
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

cache="${QN_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quarnello-neon}"
host=x86_64-w64-mingw32

# Qt's own build records the toolchain file in its install, so it gets a copy that lives in the cache with it.
qt_toolchain="set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
"
# Widgets and what they need, nothing that would pull a host library in (Debian's multiarch Qt would otherwise be
# found for the target). The +dfsg source lacks wintab, hence no tablet events; DirectWrite without Direct2D
# builds but leaves the program unlinkable.
qt_configure=(-release -static -static-runtime -xplatform win32-g++ -qt-host-path /usr
    -nomake tests -nomake examples
    -no-opengl -no-dbus -no-vulkan -no-direct2d -no-icu -no-openssl -no-zstd -no-pkg-config
    -no-freetype -no-fontconfig -no-libjpeg -qt-libpng -qt-zlib -qt-pcre -qt-harfbuzz -qt-doubleconversion
    -no-feature-sql -no-feature-network -no-feature-printsupport -no-feature-concurrent -no-feature-xml
    -no-feature-tabletevent -no-feature-directwrite)
qt_cmake_args=(-G Ninja -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)
# Static libraries. The program asks ICU only for case mapping and white space, whose data ICU compiles into its
# common library, so it links ICU's empty stand-in for the data library instead of the 30 MB one; a use of ICU
# that needs the data (locales, collation, break iteration) would need "data" in icu_parts instead of "stubdata".
icu_configure=(--host=$host --enable-static --disable-shared --with-data-packaging=static
    --disable-tools --disable-tests --disable-samples --disable-extras --disable-layoutex --disable-icuio)
icu_parts=(common stubdata)
hash_of() { printf '%s\n' "$@" | sha256sum | cut -c1-12; }
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || true)
icu_version=$(dpkg-query -W -f='${Version}' icu-devtools 2>/dev/null || true)
qt_prefix="$cache/qt-${qt_version%%+*}-$(hash_of "$qt_version" "${qt_configure[@]}" "${qt_cmake_args[@]}" "$qt_toolchain")"
icu_prefix="$cache/icu-${icu_version%%-*}-$(hash_of "$icu_version" "${icu_configure[@]}" "${icu_parts[@]}")"

if [ "${1:-}" = --prefixes ]; then
    echo "QN_QT_PREFIX=$qt_prefix"
    echo "QN_ICU_PREFIX=$icu_prefix"
    exit 0
fi

mkdir -p "$cache"
# Two checkouts on one machine share the cache: the second waits for the first instead of building the same.
exec 9>"$cache/.lock"
flock 9

# Fetches Debian's source package of the given version into the current folder and prints the unpacked folder.
fetch_source() {
    local package=$1 version=$2
    qn_enable_deb_src >&2
    apt-get source -q --only-source "$package=$version" >&2
    find . -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1
}

# Builds Debian's source package $2 of version $3 into prefix $4 with "$5 <source folder> <work folder>" run in an
# empty build folder, unless an earlier run did.
build_once() {
    local label=$1 package=$2 version=$3 prefix=$4 step=$5
    [ -f "$prefix/.complete" ] && return 0
    local work="$cache/work-$package" start src
    start=$(date +%s)
    echo "Building $label $version for mingw-w64 into $prefix (once per machine)"
    rm -rf "$work" "$prefix"
    mkdir -p "$work/build" "$prefix/licenses"
    src=$(cd "$work" && fetch_source "$package" "$version")
    (cd "$work/build" && "$step" "$work/$src" "$work")
    rm -rf "$work"
    touch "$prefix/.complete"
    echo "$label built in $(($(date +%s) - start)) s"
}

qt_step() {
    local src=$1
    printf '%s' "$qt_toolchain" >"$qt_prefix/mingw-w64-toolchain.cmake"
    "$src/configure" -prefix "$qt_prefix" "${qt_configure[@]}" -- "${qt_cmake_args[@]}" \
        "-DCMAKE_TOOLCHAIN_FILE=$qt_prefix/mingw-w64-toolchain.cmake" >configure.log 2>&1 ||
        { tail -n 40 configure.log; return 1; }
    nice -n 10 cmake --build . --parallel "$(nproc)" >build.log 2>&1 || { tail -n 60 build.log; return 1; }
    cmake --install . >install.log 2>&1 || { tail -n 40 install.log; return 1; }
    # The copyright of Qt and its bundled libraries goes with the program's package.
    cp "$src/debian/copyright" "$qt_prefix/licenses/debian-copyright"
}

icu_step() {
    local src=$1 native="$2/native" tool part
    # A cross build of ICU wants a native build folder for its tools; Debian's icu-devtools of the same version
    # stand in for one.
    mkdir -p "$native/bin" "$native/config"
    for tool in icupkg pkgdata genccode gencmn genrb gencnval gensprep gendict genbrk gencfu makeconv icuinfo; do
        [ -x "/usr/bin/$tool" ] && ln -s "/usr/bin/$tool" "$native/bin/$tool"
        [ -x "/usr/sbin/$tool" ] && ln -s "/usr/sbin/$tool" "$native/bin/$tool"
    done
    printf '%s\n' "CROSS_ICU_VERSION=${icu_version%%-*}" "TOOLEXEEXT=" "TOOLBINDIR=$native/bin" \
        "TOOLLIBDIR=/usr/lib/x86_64-linux-gnu" "INVOKE=" "PKGDATA_INVOKE=" >"$native/config/icucross.mk"
    printf '%s\n' "TOOLBINDIR=\"$native/bin\"" "TOOLLIBDIR=\"/usr/lib/x86_64-linux-gnu\"" "INVOKE=" \
        >"$native/config/icucross.inc"
    CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib CFLAGS="-O2" CXXFLAGS="-O2 -std=c++17" \
        "$src/source/configure" --prefix="$icu_prefix" "${icu_configure[@]}" --with-cross-build="$native" \
        >configure.log 2>&1 || { tail -n 40 configure.log; return 1; }
    mkdir -p lib bin
    for part in "${icu_parts[@]}"; do
        nice -n 10 make -j "$(nproc)" -C "$part" >>build.log 2>&1 || { tail -n 60 build.log; return 1; }
    done
    # The headers; the static libraries have no install rule when cross-built.
    make -C common install >install.log 2>&1 || { tail -n 40 install.log; return 1; }
    mkdir -p "$icu_prefix/lib"
    for part in "${icu_parts[@]}"; do
        cp "$part"/*.a lib/ 2>/dev/null || true
    done
    cp lib/*.a "$icu_prefix/lib/"
    cp "$src/LICENSE" "$icu_prefix/licenses/LICENSE"
}

qn_install_missing "${QN_PKGS_WINDOWS[@]}" "${QN_PKGS_WINDOWS_DEPS[@]}"
build_once Qt qt6-base "$qt_version" "$qt_prefix" qt_step
build_once ICU icu "$icu_version" "$icu_prefix" icu_step
