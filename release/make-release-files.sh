#!/usr/bin/env bash
# Writes the release's run.sh, README.txt and file_id.diz from their templates:
# - what the built demo asks of the system: the oldest glibc it runs on (its
#   newest symbol version) and the libraries it loads (all part of a desktop);
# - the credits and greetings, taken from the scroller's text, the one place
#   they are written.
# file_id.diz is folded to the 45 columns parties read it in.
# The same demo and sources give the same bytes.
#
# usage: make-release-files.sh FOLDER DEMO SCROLLER.cpp TEMPLATE_DIR OUT_DIR
set -euo pipefail
export LC_ALL=C
if [ $# -ne 5 ]; then
  echo "usage: make-release-files.sh FOLDER DEMO SCROLLER.cpp TEMPLATE_DIR OUT_DIR" >&2
  exit 2
fi
folder=$1 demo=$2 scroller=$3 templates=$4 out=$5
diz_width=45

fail() {
  echo "make-release-files: $*" >&2
  exit 1
}

# The scroll text: the string literals that follow "scroll_text[] =", up to the
# statement's end, joined. Escapes would need a C parser, so they are refused.
scroll_text() {
  local pieces
  pieces=$(sed -n '/scroll_text\[\] =/,/;[[:space:]]*$/p' "$scroller" | grep -oE '"([^"\\]|\\.)*"') ||
    fail "no scroll_text in $scroller"
  case $pieces in *\\*) fail "the scroll text in $scroller has an escape; write it without" ;; esac
  printf '%s\n' "$pieces" | sed 's/^"//; s/"$//' | tr -d '\n'
}

# "TITLE by GROUP: ROLE NAME, ROLE NAME, ... ." opens the scroll text.
text=$(scroll_text)
[[ $text =~ ^[^\ ]+\ by\ ([^:]+):\ ([^.]+)\. ]] ||
  fail "the scroll text does not open with 'TITLE by GROUP: ROLE NAME, ROLE NAME.': $scroller"
group=${BASH_REMATCH[1]}
# The credits on one line for file_id.diz: "ROLE NAME, ROLE NAME".
credits_line=${BASH_REMATCH[2]}
credits=
IFS=, read -ra roles <<<"${BASH_REMATCH[2]}"
for role in "${roles[@]}"; do
  role=${role# }
  credits+=$(printf '  %-8s %s' "${role%% *}" "${role#* }")$'\n'
done

# "Greetings to: NAME ~ NAME ~ ..." up to the next run of spaces.
[[ $text =~ Greetings\ to:\ ([^\ ]+(\ [^\ ]+)*) ]] ||
  fail "the scroll text has no 'Greetings to: NAME ~ NAME' in $scroller"
greetings=$(printf '%s\n' "${BASH_REMATCH[1]// ~ /, }" | fold -s -w 76 | sed 's/ *$//; s/^/  /')

# What the demo asks of the system: the newest glibc symbol version it uses
# (the oldest C library it runs on) and the libraries it loads itself.
glibc=$(objdump -T "$demo" | grep -oE 'GLIBC_[0-9]+(\.[0-9]+)+' | sed 's/^GLIBC_//' | sort -uV | tail -n1)
[ -n "$glibc" ] || fail "objdump found no glibc symbol versions in $demo"
libraries=$(readelf -d "$demo" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | paste -sd' ' |
  fold -s -w 72 | sed 's/ *$//; s/^/    /')
[ -n "$libraries" ] || fail "readelf found no libraries in $demo"

# Fills a template's @NAME@ fields and writes the result in one step.
fill() {
  local text
  text=$(<"$templates/$1.in")
  text=${text//@FOLDER@/"$folder"}
  text=${text//@GROUP@/"$group"}
  text=${text//@CREDITS@/"${credits%$'\n'}"}
  text=${text//@CREDITS_LINE@/"$credits_line"}
  text=${text//@GREETINGS@/"$greetings"}
  text=${text//@GLIBC@/"$glibc"}
  text=${text//@LIBRARIES@/"$libraries"}
  printf '%s\n' "$text" >"$out/$1.part"
  mv "$out/$1.part" "$out/$1"
}

mkdir -p "$out"
fill run.sh
fill README.txt
fill file_id.diz
fold -s -w "$diz_width" "$out/file_id.diz" | sed 's/ *$//' >"$out/file_id.diz.part"
mv "$out/file_id.diz.part" "$out/file_id.diz"
