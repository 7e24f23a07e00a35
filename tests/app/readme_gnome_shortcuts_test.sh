#!/bin/sh
# The README's GNOME block sets the custom shortcuts for all eight default keys, run as written by a POSIX sh
# (dash), against GIO's key-file backend in a folder of its own instead of a desktop's settings.
set -eu
readme=$1
# Without GNOME's schema or dash there is nothing to run it against.
command -v dash >/dev/null && command -v gsettings >/dev/null || { echo "no dash or gsettings"; exit 77; }
gsettings list-keys org.gnome.settings-daemon.plugins.media-keys >/dev/null 2>&1 || { echo "no schema"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The sh block after the line that introduces it, without the list item's indentation.
awk '/for all eight default keys/ {found = 1} found && /^  ```sh$/ {inside = 1; next}
     inside && /^  ```$/ {exit} inside {sub(/^  /, ""); print}' "$readme" >"$work/block.sh"
[ -s "$work/block.sh" ] || { echo "no GNOME block in $readme"; exit 1; }
export GSETTINGS_BACKEND=keyfile XDG_CONFIG_HOME="$work/config"
dash -eu "$work/block.sh"

keys=org.gnome.settings-daemon.plugins.media-keys
base=/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings
expected_list=
status=0
for key in f6 f7 f8 f9 f10 f11 f3 f4; do
    upper=$(printf '%s' "$key" | tr 'f' 'F')
    entry=$keys.custom-keybinding:$base/neon-$key/
    expected_list="$expected_list${expected_list:+, }'$base/neon-$key/'"
    for pair in "binding|'$upper'" "command|'quarnello-neon --key $key'" "name|'Quarnello NEON $key'"; do
        field=${pair%%|*}
        want=${pair#*|}
        got=$(gsettings get "$entry" "$field")
        if [ "$got" != "$want" ]; then
            echo "$key $field: $got, not $want"
            status=1
        fi
    done
done
got=$(gsettings get "$keys" custom-keybindings)
if [ "$got" != "[$expected_list]" ]; then
    echo "custom-keybindings: $got"
    echo "             not: [$expected_list]"
    status=1
fi
exit $status
