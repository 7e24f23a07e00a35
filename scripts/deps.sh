# Sourced by the other scripts: the Debian packages the project needs, by purpose, and an installer for the
# missing ones. Keep this the one list.
QN_PKGS_BUILD=(build-essential cmake ninja-build pkg-config qt6-base-dev libicu-dev
    libx11-dev libxi-dev libxtst-dev libxkbcommon-dev libxkbcommon-x11-dev libx11-xcb-dev libxcb-xkb-dev
    libxcb-xinput-dev libxcb-xtest0-dev libwayland-dev wayland-protocols libdbus-1-dev qt6-base-private-dev
    libboost-stacktrace-dev librsvg2-bin)
QN_PKGS_RUN=(xvfb x11-utils imagemagick fonts-noto-color-emoji qt6-wayland
    fonts-liberation fonts-inter fonts-open-sans fonts-inconsolata)
# sway and kwin-wayland: the headless compositors of the Wayland tests; gnome-shell (Mutter) with the portal and its
# GNOME part for the GNOME tests, which go through the RemoteDesktop portal, and gnome-settings-daemon, whose
# media-keys daemon runs the custom shortcuts. openbox and xfwm4 (with xfconf, where it keeps its settings): the window
# managers the X11 window tests also run under.
QN_PKGS_TEST=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xdotool x11-xkb-utils x11-utils x11-xserver-utils xkb-data
    imagemagick locales sway grim dbus kwin-wayland
    mutter gnome-shell xdg-desktop-portal xdg-desktop-portal-gnome gnome-settings-daemon libglib2.0-bin dconf-service
    openbox xfwm4 xfconf)
# The Debian package: dpkg-shlibdeps (dpkg-dev) and file for its dependencies, the checkers it passes, and for its
# test dpkg-repack (keeps a copy installed before) and fc-list (which package has which font).
QN_PKGS_PACKAGE=(dpkg-dev file lintian desktop-file-utils appstream dpkg-repack fontconfig)
QN_PKGS_LINT=(clang-format-14 clang-tidy-14)
# icoutils: icotool makes the exe's icon; its wrestool lists the exe's resources in the tests.
QN_PKGS_WINDOWS=(g++-mingw-w64-x86-64-posix wine wine64 googletest fonts-wine fontconfig librsvg2-bin icoutils)
# For scripts/build-mingw-deps.sh: the source packages, and the Linux tools of the same Qt and ICU versions that
# their cross builds run.
QN_PKGS_WINDOWS_DEPS=(dpkg-dev qt6-base-dev qt6-base-dev-tools icu-devtools libicu-dev zip)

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

# apt-get source needs deb-src entries, which a fresh Debian lacks: adds them for the release's own Debian archive
# (same URIs and suites as its deb entries), once.
qn_enable_deb_src() {
    local file=/etc/apt/sources.list.d/quarnello-neon-src.sources
    [ -f "$file" ] && return 0
    grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ && return 0
    local codename entries sudo=()
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # deb822 stanzas of type deb for this release, and one-line "deb" entries, turned into deb-src.
    entries=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v rel="$codename" '
        BEGIN { RS = ""; ORS = "\n\n" }
        $0 ~ /(^|\n)Types:[^\n]*deb/ && $0 ~ ("(^|\n)Suites:[^\n]*" rel "(-[a-z]+)?( |\n|$)") {
            gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }'
        grep -hsE "^deb +[^ ]+ +$codename(-[a-z]+)? " /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
            awk '{ print "Types: deb-src\nURIs: " $2 "\nSuites: " $3 "\nComponents: main\n" }')
    if [ -z "$entries" ]; then
        entries="Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
"
    fi
    echo "Adding deb-src entries ($file)"
    printf '%s\n' "$entries" | "${sudo[@]}" tee "$file" >/dev/null
    "${sudo[@]}" apt-get update -q
}
