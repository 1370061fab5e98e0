#!/usr/bin/env bash
# Writes the release's run.sh and README.txt from their templates:
# - the libraries the built demo loads (ldd) and the Debian package that holds
#   each one (dpkg -S), so run.sh can name the package of a missing library and
#   README.txt the packages to install;
# - the credits and greetings, taken from the scroller's text, the one place
#   they are written.
# The same demo and sources on the same system give the same bytes.
#
# usage: make-release-files.sh FOLDER DEMO SCROLLER.cpp TEMPLATE_DIR OUT_DIR
set -euo pipefail
export LC_ALL=C
if [ $# -ne 5 ]; then
  echo "usage: make-release-files.sh FOLDER DEMO SCROLLER.cpp TEMPLATE_DIR OUT_DIR" >&2
  exit 2
fi
folder=$1 demo=$2 scroller=$3 templates=$4 out=$5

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

# Each library the demo loads with its path, as "NAME PATH" lines.
libraries=$(ldd "$demo" | sed -n 's/^[[:space:]]*\([^[:space:]]*\) => \(\/[^[:space:]]*\) (0x[0-9a-f]*)$/\1 \2/p')
[ -n "$libraries" ] || fail "ldd found no libraries for $demo"

# package_of[PATH]: the package of each path that dpkg knows. A library
# found through /lib is known to dpkg by its /usr/lib path on a merged /usr.
declare -A package_of
paths=()
while read -r name path; do
  paths+=("$path" "/usr$path" "$(readlink -f "$path")")
done <<<"$libraries"
if command -v dpkg >/dev/null; then
  while IFS= read -r line; do
    [[ $line =~ ^([^:, ]+)(:[^:, ]+)?(,[^:]*)?:\ (/.*)$ ]] || continue
    package_of[${BASH_REMATCH[4]}]=${BASH_REMATCH[1]}
  done < <(dpkg -S "${paths[@]}" 2>/dev/null || true)
else
  echo "make-release-files: no dpkg here: run.sh will not name packages" >&2
fi

# "LIBRARY PACKAGE" for every library, sorted, for run.sh.
table=
while read -r name path; do
  package=
  for candidate in "$path" "/usr$path" "$(readlink -f "$path")"; do
    package=${package:-${package_of[$candidate]:-}}
  done
  if [ -n "$package" ]; then
    table+="$name $package"$'\n'
  else
    echo "make-release-files: no Debian package holds $path; run.sh will only name the library" >&2
  fi
done <<<"$libraries"
table=$(printf '%s' "$table" | sort -u)

# The packages of the libraries the demo links itself, for README.txt: they
# bring the rest.
packages=
for needed in $(readelf -d "$demo" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'); do
  package=$(awk -v library="$needed" '$1 == library { print $2 }' <<<"$table")
  case " $packages " in *" ${package:-$needed} "*) ;; *) packages+=" ${package:-$needed}" ;; esac
done
packages=${packages# }

system="$( (. /etc/os-release && echo "$PRETTY_NAME") 2>/dev/null || uname -s), $(uname -m)"

# Fills a template's @NAME@ fields and writes the result in one step.
fill() {
  local text
  text=$(<"$templates/$1.in")
  text=${text//@FOLDER@/"$folder"}
  text=${text//@GROUP@/"$group"}
  text=${text//@CREDITS@/"${credits%$'\n'}"}
  text=${text//@GREETINGS@/"$greetings"}
  text=${text//@PACKAGES@/"$packages"}
  text=${text//@SYSTEM@/"$system"}
  text=${text//@LIBRARY_PACKAGES@/"$table"}
  printf '%s\n' "$text" >"$out/$1.part"
  mv "$out/$1.part" "$out/$1"
}

mkdir -p "$out"
fill run.sh
fill README.txt
