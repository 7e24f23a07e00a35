#!/usr/bin/env bash
# Checks the resources of the built quarnello-neon.exe as Explorer reads them: the icon at the sizes Windows draws,
# the version details of the project version, and the manifest's supported systems, DPI awareness, execution
# level and long paths.
# Usage: exe_resources_check.sh EXE VERSION
set -euo pipefail
exe=$1 version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # description, then a command that must succeed
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; fail=1; fi
}

list=$(wrestool -l "$exe")
echo "$list"
check "an icon group named IDI_ICON1" grep -q "type=14 --name='IDI_ICON1'" <<<"$list"
check "one version resource" grep -q -- "--type=16 --name=1 " <<<"$list"
check "the manifest as resource 1" grep -q -- "--type=24 --name=1 " <<<"$list"

wrestool -x --type=14 --name=IDI_ICON1 -o "$work/icon.ico" "$exe"
sizes=$(icotool -l "$work/icon.ico" | sed -nE 's/.*--width=([0-9]+) --height=([0-9]+).*/\1x\2/p' | sort -u | tr '\n' ' ')
for size in 16x16 32x32 48x48 256x256; do
    check "icon at $size (has: $sizes)" grep -qw "$size" <<<"$sizes"
done

# Version strings are UTF-16 in the resource.
wrestool -x --raw --type=16 -o "$work/version.bin" "$exe"
strings -el "$work/version.bin" >"$work/version.txt"
for key in FileVersion ProductVersion; do
    check "$key is $version" bash -c "grep -A1 -Fx '$key' '$work/version.txt' | tail -n 1 | grep -qFx '$version'"
done
check "product name" grep -qFx "Quarnello NEON" "$work/version.txt"

wrestool -x --raw --type=24 --name=1 -o "$work/manifest.xml" "$exe"
manifest=$(cat "$work/manifest.xml")
check "supported OS: Windows 10 and 11" grep -q '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' <<<"$manifest"
check "per-monitor DPI awareness" grep -q '<dpiAwareness[^>]*>PerMonitorV2' <<<"$manifest"
check "runs as the user (asInvoker)" grep -q 'requestedExecutionLevel level="asInvoker"' <<<"$manifest"
check "long paths" grep -q '<longPathAware[^>]*>true</longPathAware>' <<<"$manifest"
check "manifest is well-formed XML" python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' \
    "$work/manifest.xml"
exit $fail
