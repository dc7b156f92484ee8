#!/bin/sh
# leaves_nothing.sh EXAMPLE: runs the example and checks that the folder it
# saved its recording in is gone when it has finished.
set -eu
out=$("$1")
echo "$out"
file=$(echo "$out" | sed -n 's/^recorded in process [0-9]*: .*, saved //p')
test -n "$file"
folder=$(dirname "$file")
if [ -e "$folder" ]; then
  echo "left behind: $folder"
  exit 1
fi
echo "nothing left behind"
