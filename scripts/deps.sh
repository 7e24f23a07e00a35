# Sourced by the other scripts: the Debian packages the project needs, by purpose, and an installer for the
# missing ones. Keep this the one list.
QN_PKGS_BUILD=(build-essential cmake ninja-build pkg-config qt6-base-dev libicu-dev
    libx11-dev libxi-dev libxtst-dev libxkbcommon-dev libxkbcommon-x11-dev libx11-xcb-dev libxcb-xkb-dev
    libxcb-xinput-dev
    libboost-stacktrace-dev)
QN_PKGS_RUN=(xvfb x11-utils imagemagick fonts-noto-color-emoji
    fonts-liberation fonts-inter fonts-open-sans fonts-inconsolata)
QN_PKGS_TEST=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-xkb-utils x11-utils x11-xserver-utils xkb-data
    imagemagick locales)
QN_PKGS_WINDOWS=(g++-mingw-w64-x86-64-posix wine wine64 googletest)

qn_install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
