#!/bin/sh
# In-place rewrites on a small drive of their own, as the Windows programs meet them under Wine:
# for each case a tmpfs is mounted here and given to Wine as the drive X:, where Wine reads the
# Unix files and links as they are, and the program runs from a folder on another file system. Each case checks the status, both outputs byte for byte
# and every file left on the drive.
#   drive_test.sh WINE PROGRAM.exe GOLDEN_FOLDER
set -u
wine=$1
program=$2
golden=$3
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set"; exit 77; }
scratch=$(mktemp -d)
disk="$scratch/disk"
away="$scratch/away"
drive="$WINEPREFIX/dosdevices/x:"
mkdir "$disk" "$away"
# Wine's server keeps files of the drive open for a while after the program ends: it is waited
# for before the file system goes.
unmount() {
  rm -f "$drive"
  wineserver -w 2>/dev/null
  umount "$disk" 2>/dev/null || umount -l "$disk"
}
cleanup() {
  mountpoint -q "$disk" && unmount
  rm -rf "$scratch"
}
trap cleanup EXIT
# A script ended by a signal (a timeout, a closed pipe) still unmounts.
trap 'exit 1' HUP INT PIPE TERM

hex_line='&H0F,&h3c'
binary_line='&b00001111,&b00111100'
failed=0

# Mounts a tmpfs with the options $1 and makes it the drive X:.
mount_drive() {
  if ! mount -t tmpfs -o "$1" tmpfs "$disk" 2>/dev/null; then
    echo "cannot mount a small tmpfs here; it takes a privileged user"
    exit 77
  fi
  # Wine makes its prefix on its first run; a folder of drives made before it keeps Wine from
  # starting at all.
  [ -d "$WINEPREFIX/dosdevices" ] || "$wine" "$program" --version >/dev/null 2>&1
  ln -sfn "$disk" "$drive"
}

# $1 lines of the hexadecimal sample, or of its conversion with -b.
lines() {
  text=$hex_line
  [ "$1" = -b ] && { text=$binary_line; shift; }
  i=0
  while [ "$i" -lt "$1" ]; do
    printf '%s\r\n' "$text"
    i=$((i + 1))
  done
}

# Every file of the drive, by name, with a checksum of its bytes, and every symbolic link.
drive_contents() {
  (cd "$disk" && find . -type f -exec md5sum {} + | sort -k 2 && find . -type l -printf '%p -> %l\n')
}

# Runs the program from the folder on the other file system with the arguments given.
run() {
  (cd "$away" && "$wine" "$program" "$@" >"$scratch/stdout" 2>"$scratch/stderr")
  status=$?
}

# The usage text and the message of the golden file $1 as UNSPOOL prints them, the message's
# "%s" filled with $2.
failure() {
  cat "$golden/unspool-usage.out"
  printf '\r\n'
  filling=$2 LC_ALL=C awk '{ at = index($0, "%s")
    printf "%s%s%s", substr($0, 1, at - 1), ENVIRON["filling"], substr($0, at + 2) }' \
    "$golden/$1.msg"
  printf '\r\r\n'
}

expect() {
  [ "$2" = "$3" ] || { echo "$case: $1 is"; echo "$2"; echo "$case: not"; echo "$3"; failed=1; }
}

# The disk fills up as the new file is written: 255, and one line on standard error naming the
# file and the system's reason, here Wine's words for ERROR_DISK_FULL. The original keeps its
# name, and nothing else is left.
full_disk() {
  mount_drive size=1m
  lines 50000 >"$disk/FOO.ENV"
  before=$(drive_contents)
  run 'X:\FOO.ENV'
  expect status "$status" 255
  expect "standard output" "$(od -c "$scratch/stdout")" "$(od -c </dev/null)"
  expect "standard error" "$(od -c "$scratch/stderr")" \
    "$(printf 'unspool: X:\\FOO.ENV: Disk full.\r\n' | od -c)"
  expect "the drive" "$(drive_contents)" "$before"
}

# One inode is left: enough for the .ORG name (a link takes one on a tmpfs), none for the new
# file. The set-up is undone, and a second run meets the same drive.
one_inode_left() {
  mount_drive size=1m,nr_inodes=8
  lines 1 >"$disk/FOO.ENV"
  count=0
  while touch "$disk/F$count" 2>/dev/null; do
    count=$((count + 1))
  done
  rm -f "$disk/F$count" "$disk/F$((count - 1))"
  before=$(drive_contents)
  for attempt in first second; do
    run 'X:\FOO.ENV'
    expect "$attempt status" "$status" 1
    expect "$attempt standard output" "$(od -c "$scratch/stdout")" \
      "$(failure cannot-create 'X:\FOO.ENV' | od -c)"
    expect "the drive after the $attempt run" "$(drive_contents)" "$before"
  done
}

# A name relative to the current folder of a drive other than the program's own: the new file is
# made beside the old one, on that drive, and takes its name there.
drive_relative_name() {
  mount_drive size=1m
  lines 3 >"$disk/FOO.ENV"
  run 'X:FOO.ENV'
  expect status "$status" 0
  expect "standard output" "$(od -c "$scratch/stdout")" "$(od -c </dev/null)"
  expect "the drive" "$(drive_contents)" "$(
    mkdir "$scratch/expected"
    lines 3 >"$scratch/expected/FOO.ORG"
    lines -b 3 >"$scratch/expected/FOO.ENV"
    cd "$scratch/expected" && find . -type f -exec md5sum {} + | sort -k 2
  )"
  expect "the folder the run started in" "$(ls -A "$away")" ""
}

# A destination that is a symbolic link to a missing file is refused, not followed to make a file
# where it points.
dangling_link_destination() {
  mount_drive size=1m
  lines 1 >"$disk/FOO.C"
  ln -s missing.env "$disk/OUT.ENV"
  before=$(drive_contents)
  run 'X:\FOO.C' 'X:\OUT.ENV'
  expect status "$status" 1
  expect "standard output" "$(od -c "$scratch/stdout")" \
    "$(failure cannot-create 'X:\OUT.ENV' | od -c)"
  expect "the drive" "$(drive_contents)" "$before"
}

for case in full_disk one_inode_left drive_relative_name dangling_link_destination; do
  "$case"
  unmount
done
[ "$failed" = 0 ] || exit 1
echo "a full disk, one inode left, a drive-relative name, a dangling link: every drive as it must be"
