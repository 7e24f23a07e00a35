#!/usr/bin/env bash
# Checks the Debian package that scripts/package-deb.sh left in a folder: deb_check.sh STEP FOLDER, and for
# "contents" also the project's version and its screenshot folder.
# "install" and "remove" change this machine (as root, with sudo otherwise); "remove" undoes what "install" did.
set -euo pipefail
step=$1
dir=$(realpath "$2")
shopt -s nullglob
debs=("$dir"/*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    echo "expected one .deb in $dir, found ${#debs[@]}"
    exit 1
fi
deb=${debs[0]}
package=quarnello-neon
state=$dir/machine-before-install
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_get() { DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -y -q -o DPkg::Lock::Timeout=600 "$@"; }
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev}${binary:Package}\n' | sed -n 's/^ii *//p' | sort; }
installed_version() { dpkg-query -W -f='${db:Status-Abbrev}${Version}' "$package" 2>/dev/null | sed -n 's/^ii *//p'; }

# What "install" changes, for "remove" to undo. A copy installed before (by hand, or by a run that was stopped) is
# kept and put back. The list comes last: without it "remove" undoes nothing.
save_state() {
    if [ -n "$(installed_version)" ]; then
        (cd "$state" && "${sudo[@]}" dpkg-repack "$package" >/dev/null) || exit 1
    fi
    installed_packages >"$state/packages.new"
    mv "$state/packages.new" "$state/packages"
}

status=0
fail() {
    echo "$*"
    status=1
}

case $step in
lintian)
    # The one warning left: the package is not uploaded to Debian, so there is no ITP bug for its changelog to close.
    lintian --fail-on error,warning --suppress-tags initial-upload-closes-no-bugs "$deb" || status=1
    ;;
contents)
    tree=$(mktemp -d)
    trap 'rm -rf "$tree"' EXIT
    dpkg-deb -x "$deb" "$tree"
    for field in Package:$package Section:utils Architecture:"$(dpkg --print-architecture)"; do
        [ "$(dpkg-deb -f "$deb" "${field%%:*}")" = "${field#*:}" ] || fail "${field%%:*} is not ${field#*:}"
    done
    version=$(dpkg-deb -f "$deb" Version)
    [ "${version%-*}" = "$3" ] || fail "Version $version is not the project's version $3"
    "$(dirname "$0")/../app/installed_files_check.sh" "$tree/usr" /usr || status=1
    metainfo=("$tree"/usr/share/metainfo/*.metainfo.xml)
    if [ ${#metainfo[@]} -eq 1 ]; then
        [ "$(grep -c '<screenshot[ >]' "${metainfo[0]}")" -eq "$(find "$4" -name 'screenshot-*.png' | wc -l)" ] ||
            fail "the metainfo does not show every screenshot in $4"
    fi
    # Every family the window asks for (src/ui/theme.cpp) must come from a package this one depends on.
    depends=$(dpkg-deb -f "$deb" Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//')
    for family in "Liberation Sans Narrow" "Inter" "Open Sans" "Inconsolata" "Noto Color Emoji"; do
        file=$(fc-list -f '%{file}\n' ":family=$family" | head -n 1)
        owner=""
        [ -z "$file" ] || owner=$(dpkg-query -S "$(realpath "$file")" 2>/dev/null | cut -d: -f1 | head -n 1)
        if [ -z "$owner" ]; then
            fail "no installed package has the font family $family"
        elif ! grep -qx "$owner" <<<"$depends"; then
            fail "the font family $family comes from $owner, which Depends does not name"
        fi
    done
    ;;
install)
    # A state left by a run whose "remove" did not finish is the one to go back to: keep it.
    if [ ! -f "$state/packages" ]; then
        rm -rf "$state"
        mkdir -p "$state"
        save_state
    fi
    apt_get install --reinstall --allow-downgrades "$deb" || exit 1
    version=$(dpkg-deb -f "$deb" Version)
    [ "$(installed_version)" = "$version" ] || fail "$package $version is not installed"
    [ "$(command -v "$package")" = "/usr/bin/$package" ] || fail "$package on PATH is not /usr/bin/$package"
    for file in /usr/share/applications/$package.desktop /usr/share/icons/hicolor/scalable/apps/$package.svg; do
        dpkg-query -S "$file" >/dev/null 2>&1 || fail "$file does not belong to an installed package"
    done
    ;;
remove)
    if [ ! -f "$state/packages" ]; then
        echo "install did not run: nothing to undo"
        exit 1
    fi
    apt_get remove "$package" || exit 1
    [ -z "$(installed_version)" ] || fail "$package is still installed"
    # What the install pulled in goes as well: new since then and marked as installed automatically. Packages
    # someone else installed meanwhile are marked manual and stay.
    pulled_in=$(comm -13 "$state/packages" <(installed_packages) | grep -Fxf <(apt-mark showauto) || true)
    if [ -n "$pulled_in" ]; then
        # shellcheck disable=SC2086
        apt_get purge $pulled_in || status=1
    fi
    saved=("$state"/*.deb)
    if [ ${#saved[@]} -eq 1 ]; then
        apt_get install --allow-downgrades "${saved[0]}" >/dev/null || status=1
        [ "$(installed_version)" = "$(dpkg-deb -f "${saved[0]}" Version)" ] || fail "the earlier $package is not back"
    fi
    missing=$(comm -23 "$state/packages" <(installed_packages))
    [ -z "$missing" ] || fail "installed before, gone now: $missing"
    [ "$status" -ne 0 ] || rm -rf "$state"
    ;;
*)
    echo "unknown step: $step"
    exit 2
    ;;
esac
exit $status
