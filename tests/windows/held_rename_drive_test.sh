#!/bin/sh
# In-place rewrites whose last change of names another program holds up, as the Windows
# programs meet it under Wine: the drive is a FUSE file system of the test's own
# (held_rename_fs.cpp, built here for this machine) over a scratch folder, that refuses the first
# renames onto a name with an error that Wine reports as access denied, a lock violation or a
# sharing violation, as Windows does while another program has the file open. Without links no
# program can have the original's move refused that way: FOO.ORG is a free name, and Wine moves a
# file that others have open. With links, one that lets everything be has the move over FOO.ENV
# refused as access denied (the held-file table); the drive refuses it in the other two ways as
# well. It is mounted twice: as V:, which makes hard links, and as W:, which makes none, where the
# original moves to FOO.ORG at the end. Unlike the FAT drive this one keeps Wine's marks (the
# backing folder keeps user extended attributes), so that they are checked on a drive without
# links too. Each case checks the status, both outputs byte for byte, every file left and the
# marks of each.
#   held_rename_drive_test.sh WINE PROGRAM.exe FILE_SYSTEM_SOURCE
set -u
wine=$1
program=$2
source=$3
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set"; exit 77; }
[ -c /dev/fuse ] || { echo "no /dev/fuse here"; exit 77; }
if ! command -v c++ >/dev/null || ! pkg-config --exists fuse3 2>/dev/null; then
  echo "c++ and the FUSE 3 library (libfuse3-dev, pkg-config) are needed"
  exit 77
fi
scratch=$(mktemp -d)
backing="$scratch/backing"
mkdir "$backing" "$backing/links" "$backing/no_links" "$scratch/links" "$scratch/no_links"
# Wine's server keeps files of the drives open for a while after the program ends: it is waited
# for before the file systems go.
cleanup() {
  rm -f "$WINEPREFIX/dosdevices/v:" "$WINEPREFIX/dosdevices/w:"
  wineserver -w 2>/dev/null
  for disk in "$scratch/links" "$scratch/no_links"; do
    if mountpoint -q "$disk"; then
      fusermount3 -u "$disk" 2>/dev/null || umount "$disk" 2>/dev/null || umount -l "$disk"
    fi
  done
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

# shellcheck disable=SC2046 # pkg-config's flags are words of their own
if ! c++ -std=c++20 -O1 -Wall -Wextra -Wpedantic -Werror $(pkg-config --cflags fuse3) \
  "$source" -o "$scratch/held_rename_fs" $(pkg-config --libs fuse3); then
  echo "cannot build the test's file system"
  exit 1
fi

# More refusals than the run has tries, and fewer.
for_good=100
briefly=3
# The cases, each in a folder of its own on its drive, which the drive's options name:
#   DRIVE FOLDER HELD-NAME REFUSALS ERROR OUTCOME
# On W: the first move gives the original the name FOO.ORG, and the second gives the new file
# FOO.ENV, where a refusal has the original moved back.
cases="V plain - 0 - converted
V held_briefly FOO.ENV $briefly EACCES converted
V locked_briefly FOO.ENV $briefly EBUSY converted
V shared_briefly FOO.ENV $briefly ETXTBSY converted
V held_for_good FOO.ENV $for_good EACCES untouched
W plain - 0 - converted
W held_briefly FOO.ORG $briefly EACCES converted
W locked_briefly FOO.ORG $briefly EBUSY converted
W shared_briefly FOO.ORG $briefly ETXTBSY converted
W held_for_good FOO.ORG $for_good EACCES untouched
W new_name_refused FOO.ENV 1 EACCES untouched"

# The folder a drive is mounted on, and its backing folder's name.
drive_folder() {
  if [ "$1" = V ]; then echo links; else echo no_links; fi
}

# Mounts the drive $1 with the options $2 ..., holding the names of its cases.
mount_drive() {
  letter=$1
  folder=$(drive_folder "$letter")
  shift
  holds=$(echo "$cases" | awk -v letter="$letter" '$1 == letter && $3 != "-" {
    printf "--held=/%s/%s:%s:%s\n", $2, $3, $4, $5 }')
  # shellcheck disable=SC2086 # one option a line, none with a space
  "$scratch/held_rename_fs" "$@" $holds "$backing/$folder" "$scratch/$folder"
  case $? in
  0) ;;
  3) echo "the scratch folder keeps no user extended attributes"; exit 77 ;;
  *) echo "cannot mount a FUSE file system here"; exit 77 ;;
  esac
  ln -sfn "$scratch/$folder" "$WINEPREFIX/dosdevices/$(echo "$letter" | tr VW vw):"
}

# Wine makes its prefix on its first run; the drives go into it.
[ -d "$WINEPREFIX/dosdevices" ] || "$wine" "$program" --version >/dev/null 2>&1
mount_drive V
mount_drive W --no-links

original="$scratch/original"
conversion="$scratch/conversion"
awk 'BEGIN { for (i = 0; i < 2000; i++) printf "&H0F,&h3c\r\n" }' >"$original"
awk 'BEGIN { for (i = 0; i < 2000; i++) printf "&b00001111,&b00111100\r\n" }' >"$conversion"
failed=0

expect() {
  [ "$2" = "$3" ] && return
  echo "$case: $1 is"; echo "$2"; echo "$case: not"; echo "$3"
  failed=1
}

# Every file of a folder by name, with a checksum of its bytes.
contents() {
  (cd "$1" && find . -type f -exec md5sum {} + | sort -k 2)
}

# Each file of the case's folder with its marks, as Wine's attrib shows them: archive, system,
# hidden and read-only.
marks() {
  "$wine" attrib "$1\\*" </dev/null 2>/dev/null
}

# What the folder holds afterwards: the original alone, as before the run ("untouched"), or the
# original as FOO.ORG beside its conversion, both with every mark.
expected_contents() {
  mkdir "$scratch/expected"
  if [ "$1" = converted ]; then
    cp "$original" "$scratch/expected/FOO.ORG"
    cp "$conversion" "$scratch/expected/FOO.ENV"
  else
    cp "$original" "$scratch/expected/FOO.ENV"
  fi
  contents "$scratch/expected"
  rm -rf "$scratch/expected"
}

expected_marks() {
  printf 'AS  HR       %s\\FOO.ENV\r\n' "$2"
  [ "$1" = converted ] && printf 'AS  HR       %s\\FOO.ORG\r\n' "$2"
}

# A short hold is waited for and the run converts; one longer than the wait ends the run with 255
# and the system's reason, the folder as it was. Every case keeps the read-only, hidden and
# system marks of the original on both names.
echo "$cases" | while read -r letter name rest; do
  mkdir "$scratch/$(drive_folder "$letter")/$name"
  cp "$original" "$scratch/$(drive_folder "$letter")/$name/FOO.ENV"
done
# Every case's FOO.ENV on a drive at once; Wine's attrib keeps one mark a call.
for letter in V W; do
  for mark in +H +S +R; do
    "$wine" attrib "$mark" /S "$letter:\\FOO.ENV" </dev/null >/dev/null 2>&1
  done
done
while read -r letter name held refusals error outcome; do
  case="$letter: $name, $held refused $refusals times with $error"
  where="$letter:\\$name"
  folder="$(drive_folder "$letter")/$name"
  "$wine" "$program" "$where\\FOO.ENV" </dev/null >"$scratch/stdout" 2>"$scratch/stderr"
  status=$?
  expect "standard output" "$(od -c "$scratch/stdout")" "$(od -c </dev/null)"
  if [ "$outcome" = converted ]; then
    expect status "$status" 0
    expect "standard error" "$(od -c "$scratch/stderr")" "$(od -c </dev/null)"
  else
    expect status "$status" 255
    expect "standard error" "$(od -c "$scratch/stderr")" \
      "$(printf 'unspool: %s\\FOO.ENV: Access denied.\r\n' "$where" | od -c)"
  fi
  expect "the folder" "$(contents "$backing/$folder")" "$(expected_contents "$outcome")"
  expect marks "$(marks "$where" | od -c)" "$(expected_marks "$outcome" "$where" | od -c)"
done <<EOF
$cases
EOF
[ "$failed" = 0 ] || exit 1
echo "renames held up briefly and for good, with links and without: converted or as it was, marks kept"
