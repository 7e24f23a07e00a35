#!/usr/bin/env bash
# Checks that an installed tree (installed_files_check.sh PREFIX [INSTALLED-PREFIX], e.g. /usr of an unpacked
# package, which is installed at /usr) has every file where desktops and software centres look, and that its menu
# entry and AppStream metadata validate.
set -uo pipefail
prefix=$1
installed=${2:-$1}

status=0
expect() {
    if [ ! -s "$prefix/$1" ]; then
        echo "missing after install: $1"
        status=1
    fi
}
expect bin/quarnello-neon
expect libexec/quarnello-neon/quarnello-neon
expect libexec/quarnello-neon/neon-guardian
expect share/applications/quarnello-neon.desktop
expect share/icons/hicolor/scalable/apps/quarnello-neon.svg
expect share/man/man1/quarnello-neon.1.gz
expect share/doc/quarnello-neon/copyright
for program in bin/quarnello-neon libexec/quarnello-neon/quarnello-neon libexec/quarnello-neon/neon-guardian; do
    [ -x "$prefix/$program" ] || { echo "$program is not executable"; status=1; }
done
# The command on PATH is what desktop shortcuts run: it must start without the window's libraries.
if [ -f "$prefix/bin/quarnello-neon" ]; then
    heavy=$(readelf -d "$prefix/bin/quarnello-neon" | grep -E 'NEEDED.*\[lib(Qt|icu|X11|wayland)' || true)
    [ -z "$heavy" ] || { echo "bin/quarnello-neon needs the window's libraries: $heavy"; status=1; }
fi
# The guardian waits through every run of the program: it must not map the toolkit.
if [ -f "$prefix/libexec/quarnello-neon/neon-guardian" ]; then
    heavy=$(readelf -d "$prefix/libexec/quarnello-neon/neon-guardian" | grep -E 'NEEDED.*\[lib(Qt|icu)' || true)
    [ -z "$heavy" ] || { echo "neon-guardian needs the toolkit's libraries: $heavy"; status=1; }
fi

desktop="$prefix/share/applications/quarnello-neon.desktop"
if [ -f "$desktop" ]; then
    # The entry must start the installed window program, by its full path (KWin finds the entry by the path of the
    # running program, for the fake input the entry asks for; the launcher on PATH becomes that program), and name
    # the installed icon.
    grep -qxF "Exec=$installed/libexec/quarnello-neon/quarnello-neon" "$desktop" ||
        { echo "Exec does not start $installed/libexec/quarnello-neon/quarnello-neon"; status=1; }
    grep -qx 'X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input' "$desktop" ||
        { echo "the entry does not ask KWin for its fake input"; status=1; }
    grep -qx 'Icon=quarnello-neon' "$desktop" || { echo "Icon does not name quarnello-neon"; status=1; }
    desktop-file-validate "$desktop" || status=1
fi

# Software centres find the program through its AppStream metadata, which names the menu entry.
shopt -s nullglob
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
if [ ${#metainfo[@]} -ne 1 ]; then
    echo "expected one share/metainfo/*.metainfo.xml after install, found ${#metainfo[@]}"
    status=1
else
    grep -q '<launchable type="desktop-id">quarnello-neon.desktop</launchable>' "${metainfo[0]}" ||
        { echo "the metainfo does not launch quarnello-neon.desktop"; status=1; }
    appstreamcli validate --no-net "${metainfo[0]}" || status=1
fi
exit $status
