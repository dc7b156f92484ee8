#!/bin/sh
# leaves_nothing.sh EXAMPLE: runs the example with TMPDIR set to an empty
# folder of this test's own, and checks that the example saved its files
# there (the paths it reports) and that the folder is empty again when it
# has finished.
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
out=$(TMPDIR=$work "$1") || status=$?
echo "$out"
[ $status -eq 0 ] || { echo "the example failed ($status)"; exit 1; }
case "$out" in
  *"saved $work/"*", its contents in $work/"*) ;;
  *) echo "the example did not save in TMPDIR ($work)"; exit 1 ;;
esac
left=$(find "$work" -mindepth 1)
if [ -n "$left" ]; then
  echo "left behind:"
  echo "$left"
  exit 1
fi
echo "nothing left behind"
