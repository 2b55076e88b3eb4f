#!/bin/sh
# A disk that fills up during an in-place rewrite on Windows: a 1 MiB tmpfs, mounted here and
# given to Wine as the drive X:. The run ends with 255, and the original is whole under .ORG.
#   full_disk_test.sh WINE PROGRAM.exe
set -u
wine=$1
program=$2
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set"; exit 77; }
disk=$(mktemp -d)
output=$(mktemp)
drive="$WINEPREFIX/dosdevices/x:"
# Wine's server keeps files of the drive open for a while after the program ends: it is waited
# for before the file system goes.
cleanup() {
  rm -f "$drive" "$output"
  wineserver -w 2>/dev/null
  umount "$disk" 2>/dev/null || umount -l "$disk"
  rmdir "$disk"
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=1m tmpfs "$disk" 2>/dev/null; then
  echo "cannot mount a small tmpfs here; it takes a privileged user"
  exit 77
fi
mkdir -p "$WINEPREFIX/dosdevices"
ln -sfn "$disk" "$drive"
line='&H0F,&H3C,&Ha5'
i=0
while [ "$i" -lt 25000 ]; do
  printf '%s\r\n' "$line"
  i=$((i + 1))
done >"$disk/FOO.ENV"
"$wine" "$program" 'X:\FOO.ENV' >"$output" 2>&1
status=$?
[ "$status" = 255 ] || { echo "status $status, not 255"; cat "$output"; exit 1; }
[ -s "$output" ] && { echo "the program printed something"; exit 1; }
[ "$(wc -c <"$disk/FOO.ENV")" -gt 0 ] || { echo "nothing was written before the disk was full"; exit 1; }
expected_size=$((25000 * (${#line} + 2)))
[ "$(wc -c <"$disk/FOO.ORG")" = "$expected_size" ] || { echo "FOO.ORG is not the original"; exit 1; }
grep -qv "^$line" "$disk/FOO.ORG" && { echo "FOO.ORG is not the original"; exit 1; }
echo "255 on a full disk, FOO.ORG whole"
