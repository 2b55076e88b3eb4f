#!/bin/sh
# The manual pages render without a warning, by mandoc's lint and by groff.
#   man_pages_test.sh PAGE...
status=0
for tool in mandoc groff; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: the pages are not checked"; exit 77; }
done
for page in "$@"; do
  # mandoc's style notes are hints for its own idiom; warnings and errors are faults.
  warnings=$(mandoc -T lint -W warning "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$warnings"
    status=1
  fi
  # Every groff warning but those of characters: groff 1.22 reports each Japanese character as
  # unknown to its fonts, though its terminal output shows them.
  warnings=$(groff -man -t -ww -Wchar -z "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "$warnings"
    status=1
  fi
  backspace=$(printf '\b')
  mandoc -T utf8 "$page" | sed "s/.$backspace//g" | grep -q "ソースファイルがありません" || {
    echo "$page: the Japanese messages do not render"
    status=1
  }
done
[ "$status" = 0 ] && echo "$# pages render cleanly"
exit "$status"
