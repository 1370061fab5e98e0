#!/usr/bin/env bash
# Makes (once) and names a minimal Debian 11 system in a folder, for building
# and trying the Linux release: `debootstrap --variant=minbase bullseye` from
# the Debian registry this machine's apt uses, plus the packages given.
# scripts/release.sh makes the one it builds in (its glibc, 2.31, is the
# oldest the release asks for); the release test makes a stock desktop's.
#
# Each root is kept under ~/.cache/quarnel/roots/, named by NAME, the suite
# and a hash of the package list, and made only when that folder is missing,
# so a changed list makes a new root. Prints the root's path on standard
# output.
#
# usage: scripts/debian-root.sh NAME PACKAGE...
#        scripts/debian-root.sh --mirror   (prints the registry's address)
set -euo pipefail
suite=bullseye
usage() {
  echo "usage: scripts/debian-root.sh NAME PACKAGE... | --mirror" >&2
  exit 2
}
[ $# -ge 1 ] || usage
name=$1
shift
packages=("$@")
case $name in
  --mirror) ;;
  '' | */* | .* | -*) usage ;;
  *) [ ${#packages[@]} -ge 1 ] || usage ;;
esac

# The registry: the first plain Debian archive among this machine's apt
# sources (deb822 or one-line), never a security or updates suite.
debian_mirror() {
  local uri
  if [ -r /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '/^URIs:/ { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }' \
      /etc/apt/sources.list.d/debian.sources)
  fi
  if [ -z "${uri:-}" ] && [ -r /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" { for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) { print $i; exit } }' \
      /etc/apt/sources.list)
  fi
  [ -n "${uri:-}" ] || { echo "debian-root: no Debian archive in this machine's apt sources" >&2; exit 1; }
  echo "${uri%/}"
}

if [ "$name" = --mirror ]; then
  debian_mirror
  exit 0
fi

cache=${XDG_CACHE_HOME:-$HOME/.cache}/quarnel
key=$(printf '%s\n' "$suite" "${packages[@]}" | sort | sha256sum | cut -c1-12)
root=$cache/roots/$suite-$name-$key
if [ -x "$root/bin/bash" ]; then
  echo "$root"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "debian-root: making $root needs root (debootstrap and chroot)" >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq debootstrap >/dev/null
fi
mkdir -p "$cache/roots" "$cache/debs"
# One maker at a time; a second waits and then finds the root made.
exec 9>"$cache/roots/.lock"
flock 9
if [ ! -x "$root/bin/bash" ]; then
  mirror=$(debian_mirror)
  partial=$root.partial
  rm -rf "$partial"
  echo "debian-root: making $root ($suite from $mirror)" >&2
  include=$(IFS=,; echo "${packages[*]}")
  debootstrap --variant=minbase --cache-dir="$cache/debs" --include="$include" \
    "$suite" "$partial" "$mirror" >"$cache/roots/$suite-$name.log" 2>&1 || {
    tail -n 20 "$cache/roots/$suite-$name.log" >&2
    exit 1
  }
  # apt inside the root reads the same registry.
  printf 'deb %s %s main\n' "$mirror" "$suite" >"$partial/etc/apt/sources.list"
  # An installed system names its loopback; debootstrap leaves that to the installer.
  printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$partial/etc/hosts"
  rm -rf "$partial"/var/cache/apt/archives/*.deb "$partial"/var/lib/apt/lists/*_Packages
  mv "$partial" "$root"
fi
echo "$root"
