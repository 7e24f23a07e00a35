#!/usr/bin/env bash
# Makes the Windows download: build/quarnello-neon-<version>-windows-x64.zip with the one-file quarnello-neon.exe,
# the licences of what is linked into it (Qt, ICU, the MinGW-w64 runtime), the program's own source archive (for
# relinking against another Qt, which the LGPL allows) and a short README.txt. Builds the static Qt and ICU first
# when this machine has none (scripts/build-mingw-deps.sh), then the exe. Works from a fresh clone.
# Usage: scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
qn_install_missing cmake ninja-build "${QN_PKGS_WINDOWS[@]}" "${QN_PKGS_WINDOWS_DEPS[@]}"

scripts/build-mingw-deps.sh
eval "$(scripts/build-mingw-deps.sh --prefixes | sed 's/^/export /')"
# A fresh clone has no build folder yet, and the log below goes there before CMake makes it.
mkdir -p build
cmake --preset mingw-cross-wine >build/windows.configure.log 2>&1 || { cat build/windows.configure.log; exit 1; }
cmake --build --preset mingw-cross-wine --target quarnello-neon

version=$(sed -nE 's/^project\(QuarnelloNeon VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
name="quarnello-neon-$version-windows-x64"
stage="build/$name"
rm -rf "$stage" "build/$name.zip"
mkdir -p "$stage"
# Debug sections only: the symbol table stays, so that the crash log names the functions.
x86_64-w64-mingw32-strip --strip-debug -o "$stage/quarnello-neon.exe" build/windows/src/app/quarnello-neon.exe

# The exe must run on a Windows without any of the toolchain's or Qt's DLLs: it may import system DLLs only.
system_dlls=(advapi32 authz comdlg32 d3d11 d3d9 dwmapi dxgi gdi32 imm32 kernel32 mpr msvcrt netapi32 ole32 oleaut32
    rpcrt4 setupapi shcore shell32 shlwapi user32 userenv uxtheme version winmm ws2_32 wtsapi32)
foreign=()
for dll in $(x86_64-w64-mingw32-objdump -p "$stage/quarnello-neon.exe" | sed -nE 's/^\s*DLL Name: (.*)\.[dD][lL][lL]$/\1/p'); do
    dll=${dll,,}
    [[ " ${system_dlls[*]} " == *" $dll "* || "$dll" == api-ms-win-* ]] || foreign+=("$dll.dll")
done
if [ ${#foreign[@]} -gt 0 ]; then
    echo "quarnello-neon.exe needs DLLs that Windows does not have: ${foreign[*]}" >&2
    exit 1
fi

# The sources the exe was built from: HEAD, or HEAD with the uncommitted changes to tracked files when there are
# some (git stash create makes that commit without touching the work tree or the stash list).
source_name="quarnello-neon-$version-source"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || {
    echo "package-windows.sh needs a git checkout: the zip carries the program's sources (git archive)." >&2
    exit 1
}
source_commit=$(git stash create)
if [ -n "$source_commit" ]; then
    echo "warning: uncommitted changes; $source_name.zip carries them as they are now" >&2
else
    source_commit=HEAD
fi
git archive --format=zip --prefix="$source_name/" -o "$stage/$source_name.zip" "$source_commit"

licences="$stage/LICENSES.txt"
section() { printf '\n\n==============================================================================\n%s\n' "$1"; }
{
    echo "Quarnello NEON for Windows contains, linked into quarnello-neon.exe, the parts below under their licences."
    section "Qt $(dpkg-query -W -f='${Version}' qt6-base-dev-tools) (Qt Core, Gui, Widgets and the Windows platform plugin)"
    cat <<'EOF'
Qt is used under the GNU Lesser General Public License version 3 (below, with the GNU General Public License
version 3 that it builds on). Qt is linked statically: to relink quarnello-neon.exe against a Qt of your own, build
it from the program's sources, which lie beside this file as SOURCE_NAME.zip, with scripts/package-windows.sh
(on Debian 12), which builds Qt from Debian's source package qt6-base and links the program against it; or with
the CMake preset windows-mingw against any Qt 6 (see the README in that archive). The source of the Qt that was
used is Debian's source package qt6-base of the version named above.
The copyright of Qt and of the libraries bundled in it (zlib, libpng, PCRE2, HarfBuzz, double-conversion, md4c
and others) follows, from the Debian package.
EOF
    cat "$QN_QT_PREFIX/licenses/debian-copyright"
    section "GNU Lesser General Public License version 3"
    cat /usr/share/common-licenses/LGPL-3
    section "GNU General Public License version 3"
    cat /usr/share/common-licenses/GPL-3
    section "ICU $(dpkg-query -W -f='${Version}' icu-devtools) (International Components for Unicode)"
    cat "$QN_ICU_PREFIX/licenses/LICENSE"
    section "MinGW-w64 runtime, winpthreads, and the GCC runtime (GCC Runtime Library Exception)"
    cat /usr/share/doc/mingw-w64-x86-64-dev/copyright
} >"$licences"
sed -i "s/SOURCE_NAME/$source_name/" "$licences"

cat >"$stage/README.txt" <<EOF
Quarnello NEON $version for Windows (64-bit)

An input automator: Mouse Clicker, Mouse Holder, Key Clicker and Key Holder, each started and stopped with its
own keys (F6/F7, F8/F9, F10/F11, F3/F4) anywhere on the desktop, or with START and STOPP in the window.

Start: unpack the zip anywhere and double-click quarnello-neon.exe. Nothing is installed and nothing else is
needed (Windows 10 or 11, 64-bit). The exe is not signed, so Windows SmartScreen may ask first: "More info",
then "Run anyway".

Programs that run as administrator do not take input from a program that does not; start Quarnello NEON as
administrator to click or type into them.

If something fails while the window is being built, quarnello_error_log.txt is written in the folder the
program was started from, with the failure and its call stack.

Remove: close the program and delete the folder. It installs nothing and keeps nothing anywhere else: no
registry entries, no settings (every start begins with the built-in defaults). The only file it ever writes is
quarnello_error_log.txt, after a failure, in the folder it was started from.

Licences of the parts built into the exe: LICENSES.txt. The program's own sources, from which the exe can be
built and relinked against another Qt: $source_name.zip.
EOF
sed -i 's/$/\r/' "$stage/README.txt" "$licences"

(cd build && rm -f "$name.zip" && zip -q -9 -r "$name.zip" "$name")
echo "build/$name.zip: $(du -k "build/$name.zip" | cut -f1) KB"
