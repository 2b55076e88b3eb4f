#!/bin/sh
# In-place rewrites on a FAT drive, which makes no hard links, as the Windows programs meet it
# under Wine: a FAT image mounted through fusefat and given to Wine as the drive Y:. The run
# moves the original to FOO.ORG at the end, never replacing a file there. Each case checks the
# status, standard output and every file left on the drive.
#   fat_drive_test.sh WINE PROGRAM.exe HOLDER.exe GOLDEN_FOLDER
set -u
wine=$1
program=$2
holder=$3
golden=$4
[ -n "${WINEPREFIX:-}" ] || { echo "WINEPREFIX is not set"; exit 77; }
command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null ||
  { echo "fusefat and mkfs.vfat are needed"; exit 77; }
[ -c /dev/fuse ] || { echo "no /dev/fuse here"; exit 77; }
scratch=$(mktemp -d)
disk="$scratch/disk"
drive="$WINEPREFIX/dosdevices/y:"
mkdir "$disk"
# Wine's server keeps files of the drive open for a while after the program ends: it is waited
# for before the file system goes.
cleanup() {
  rm -f "$drive"
  wineserver -w 2>/dev/null
  if mountpoint -q "$disk"; then
    fusermount3 -u "$disk" 2>/dev/null || umount "$disk" 2>/dev/null || umount -l "$disk"
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT PIPE TERM

mkfs.vfat -C "$scratch/fat.img" 16384 >/dev/null || { echo "cannot make a FAT image"; exit 77; }
if ! fusefat -o rw+ "$scratch/fat.img" "$disk" >/dev/null 2>&1; then
  echo "cannot mount a FAT image here; it takes a privileged user"
  exit 77
fi
# Wine makes its prefix on its first run; a folder of drives made before it keeps Wine from
# starting at all.
[ -d "$WINEPREFIX/dosdevices" ] || "$wine" "$program" --version >/dev/null 2>&1
ln -sfn "$disk" "$drive"

failed=0
original="$scratch/original"
conversion="$scratch/conversion"
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "&H0F,&h3c\r\n" }' >"$original"
awk 'BEGIN { for (i = 0; i < 20000; i++) printf "&b00001111,&b00111100\r\n" }' >"$conversion"

# Every file of the drive by name, with a checksum of its bytes.
drive_contents() {
  (cd "$disk" && find . -type f -exec md5sum {} + | sort -k 2)
}

# What the drive holds with FOO.ENV alone, the original ("untouched"), beside a FOO.ORG of
# another's ("taken"), or converted.
expected_contents() {
  mkdir "$scratch/expected"
  cp "$original" "$scratch/expected/FOO.$([ "$1" = converted ] && echo ORG || echo ENV)"
  [ "$1" = converted ] && cp "$conversion" "$scratch/expected/FOO.ENV"
  [ "$1" = taken ] && printf 'another backup\r\n' >"$scratch/expected/FOO.ORG"
  (cd "$scratch/expected" && find . -type f -exec md5sum {} + | sort -k 2)
  rm -rf "$scratch/expected"
}

# The usage text and the rename message naming Y:\FOO.ORG, as UNSPOOL prints them.
rename_failure() {
  cat "$golden/unspool-usage.out"
  printf '\r\n'
  LC_ALL=C awk '{ at = index($0, "%s")
    printf "%s%s%s", substr($0, 1, at - 1), "Y:\\FOO.ORG", substr($0, at + 2) }' \
    "$golden/cannot-rename.msg"
  printf '\r\r\n'
}

expect() {
  [ "$2" = "$3" ] && return
  echo "$case: $1 is"; echo "$2"; echo "$case: not"; echo "$3"
  failed=1
  return 1
}

fresh_drive() {
  find "$disk" -mindepth 1 -delete
  cp "$original" "$disk/FOO.ENV"
}

run() {
  "$wine" "$program" 'Y:\FOO.ENV' >"$scratch/stdout" 2>"$scratch/stderr"
  status=$?
}

# The original becomes FOO.ORG and the conversion FOO.ENV; a second run stops at the rename.
converts_once() {
  fresh_drive
  run
  expect status "$status" 0
  expect "standard output" "$(od -c "$scratch/stdout")" "$(od -c </dev/null)"
  expect "the drive" "$(drive_contents)" "$(expected_contents converted)"
  run
  expect "second status" "$status" 1
  expect "second standard output" "$(od -c "$scratch/stdout")" "$(rename_failure | od -c)"
  expect "the drive after the second run" "$(drive_contents)" "$(expected_contents converted)"
}

# Starts the holder of NAME (FOO.ENV, FOO.ORG, or "new" for the complete new file) in SHARING
# (fopen: reading and writing shared, removal not; read: reading alone shared) for MILLISECONDS,
# and waits until it says WORD: "held" for a hold from before the run, "ready" for one that takes
# the file once the run's new file is there (the new file itself once it has BYTES bytes).
#   start_holder NAME SHARING MILLISECONDS WORD [BYTES]
start_holder() {
  rm -f "$scratch/held"
  "$wine" "$holder" 'Y:\' "$1" "$2" "$3" ${5:+"$5"} >"$scratch/held" 2>&1 &
  holder_process=$!
  while ! grep -q "$4" "$scratch/held" 2>/dev/null && kill -0 "$holder_process" 2>/dev/null; do
    sleep 0.05
  done
}

# What the holder ends with: 0 after its hold, 3 when the system refused it the file.
holder_held=0
holder_refused=3

# Another program holds a file of the rewrite, as editors, viewers and virus scanners do, in the
# sharing of fopen or letting others only read. One that holds FOO.ENV when the run starts is
# waited for: a short hold ends in the conversion, one longer than the wait in the rename
# message with nothing changed. From the set-up on the run holds FOO.ENV and its new file
# itself, and the system refuses whoever would not let them be moved. A FOO.ORG that exists
# stops the run at the set-up, held or not. Nothing is left behind. Wine keeps no read-only,
# hidden or system mark on this drive (attrib +R +H +S leaves the file as it was), so the marks
# are checked on drives with links alone.
#   NAME SHARING MILLISECONDS WHEN OUTCOME HOLDER'S-STATUS
held_files() {
  while read -r name sharing milliseconds when outcome holder_status; do
    held="$name $sharing $milliseconds ms $when"
    fresh_drive
    [ "$outcome" = taken ] && printf 'another backup\r\n' >"$disk/FOO.ORG"
    if [ "$when" = before ]; then
      start_holder "$name" "$sharing" "$milliseconds" held
    elif [ "$name" = new ]; then
      start_holder new "$sharing" "$milliseconds" ready "$(wc -c <"$conversion")"
    else
      start_holder "$name" "$sharing" "$milliseconds" ready 0
    fi
    run
    wait "$holder_process"
    expect "holder's status, $held" "$?" "$holder_status"
    if [ "$outcome" = converted ]; then
      expect "status, $held" "$status" 0
      expect "standard output, $held" "$(od -c "$scratch/stdout")" "$(od -c </dev/null)"
    else
      expect "status, $held" "$status" 1
      expect "standard output, $held" "$(od -c "$scratch/stdout")" "$(rename_failure | od -c)"
    fi
    expect "the drive, $held" "$(drive_contents)" "$(expected_contents "$outcome")" ||
      grep -v wineserver "$scratch/stderr"
  done <<EOF
FOO.ENV fopen 500 before converted $holder_held
FOO.ENV fopen 5000 before untouched $holder_held
FOO.ENV read 500 before converted $holder_held
FOO.ENV read 5000 before untouched $holder_held
FOO.ENV fopen 5000 during converted $holder_refused
FOO.ENV read 500 during converted $holder_refused
new fopen 500 during converted $holder_refused
new read 5000 during converted $holder_refused
FOO.ORG fopen 500 before taken $holder_held
FOO.ORG read 3000 before taken $holder_held
EOF
}

# Eight runs at once: one converts; every other one finds FOO.ORG taken or FOO.ENV missing, at
# the set-up or at the end, and stops with the rename message, never with 255.
runs_at_once() {
  { cat "$golden/unspool-usage.out"; printf '\r\n'; cat "$golden/no-source.msg"; printf '\r\r\n'; } \
    >"$scratch/no_source"
  for round in 1 2 3; do
    fresh_drive
    for run_number in 1 2 3 4 5 6 7 8; do
      ("$wine" "$program" 'Y:\FOO.ENV' >"$scratch/stdout$run_number" 2>"$scratch/stderr$run_number"
        echo $? >"$scratch/status$run_number") &
    done
    wait
    statuses=$(cat "$scratch"/status* | sort | tr '\n' ' ')
    expect "statuses, round $round" "$statuses" "0 1 1 1 1 1 1 1 " ||
      grep -v wineserver "$scratch"/stderr*
    for run_number in 1 2 3 4 5 6 7 8; do
      # One that started while the name was missing, between the two moves of another, found
      # no source.
      if [ "$(cat "$scratch/status$run_number")" = 1 ] &&
        ! cmp -s "$scratch/stdout$run_number" "$scratch/no_source"; then
        expect "output of a run that stopped, round $round" \
          "$(od -c "$scratch/stdout$run_number")" "$(rename_failure | od -c)"
      fi
    done
    rm -f "$scratch"/status* "$scratch"/stdout* "$scratch"/stderr*
    expect "the drive, round $round" "$(drive_contents)" "$(expected_contents converted)"
  done
}

for case in converts_once held_files runs_at_once; do
  "$case"
done
[ "$failed" = 0 ] || exit 1
echo "on a FAT drive: converted once, held files waited for or refused, eight runs at once convert once"
