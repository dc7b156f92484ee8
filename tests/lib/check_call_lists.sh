#!/bin/sh
# check_call_lists.sh ENTRY-LIST ATTACH-LIST DOC...: each DOC lists the
# recorded OpenCL calls and those whose attach function answers 3 exactly as
# the two lists have them, in the entry list's order. In a DOC a list begins
# at the line holding "Recorded (37)" or "(43)" and ends at the first line
# ending in a full stop.
set -eu
entries=$1
attach=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# "RECORDED name" or "ANSWERS_3 name" for each entry handed to an attach
# function, in the entry list's order.
sed -n 's/^CL_ATTACH(\([A-Za-z0-9]*\),.*/cl\1/p' "$attach" >"$tmp/recording"
awk -v recording="$tmp/recording" '
  BEGIN { while ((getline line < recording) > 0) records[line] = 1 }
  /^CL_ENTRY/ { name = $0; sub(/^CL_ENTRY[A-Z_]*\([A-Z_]*, [^,]*, /, "", name); sub(/,.*/, "", name) }
  /^ +ATTACH,/ { print (name in records ? "RECORDED" : "ANSWERS_3"), name }
' "$entries" >"$tmp/kinds"
awk '$1 == "RECORDED" { print $2 }' "$tmp/kinds" >"$tmp/RECORDED"
awk '$1 == "ANSWERS_3" { print $2 }' "$tmp/kinds" >"$tmp/ANSWERS_3"
[ "$(wc -l <"$tmp/RECORDED")" -eq 37 ] || { echo "the lists do not record 37 calls"; exit 1; }
[ "$(wc -l <"$tmp/ANSWERS_3")" -eq 43 ] || { echo "the lists do not hand over 43 calls that answer 3"; exit 1; }

# list DOC MARKER: the OpenCL names of the list that begins at MARKER.
list() {
  awk -v marker="$2" '
    !on && index($0, marker) { on = 1 }
    on { print; if ($0 ~ /\.[ \t]*(\*\/)?[ \t]*$/) exit }
  ' "$1" | grep -oE '(^|[^A-Za-z0-9_])cl[A-Z][A-Za-z0-9]*' | sed 's/^[^c]*//'
}

status=0
for doc in "$@"; do
  for kind in RECORDED ANSWERS_3; do
    case $kind in RECORDED) marker="Recorded (37)" ;; *) marker="(43)" ;; esac
    list "$doc" "$marker" >"$tmp/doc"
    if ! cmp -s "$tmp/doc" "$tmp/$kind"; then
      echo "$doc: the list at \"$marker\" differs from the entry and attach lists:"
      diff "$tmp/$kind" "$tmp/doc" || true
      status=1
    fi
  done
done
exit $status
