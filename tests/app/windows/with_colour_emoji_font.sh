#!/usr/bin/env bash
# Runs a Windows test program under Wine with every font of the host, its colour emoji font included, as a person
# who runs the zip under Wine has them (the Windows stage hides that font from everything else).
# Usage: with_colour_emoji_font.sh PROGRAM.exe [arguments...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
conf=$(mktemp --suffix=.conf)
trap 'rm -f "$conf"' EXIT
printf '%s\n' '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">' \
    '<fontconfig><include ignore_missing="yes">/etc/fonts/fonts.conf</include></fontconfig>' >"$conf"
export FONTCONFIG_FILE="$conf"
# Read whole before it is searched: grep -q would leave at the first match, and fc-list, still writing, would end by
# SIGPIPE, which pipefail turns into "no such font".
fonts=$(fc-list : file)
if ! grep -qi 'coloremoji' <<<"$fonts"; then
    echo "with_colour_emoji_font: the host has no colour emoji font (fonts-noto-color-emoji); nothing to test" >&2
    exit 1
fi
# Not exec: the trap removes the configuration afterwards.
"$here/../../../scripts/wine-run.sh" "$@"
