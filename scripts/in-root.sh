#!/usr/bin/env bash
# Runs a command inside a root made by scripts/debian-root.sh, as that system
# would run it: a clean environment, its own /proc, this machine's /dev and
# name resolution, and the host folders given with --bind. The mounts live in
# a mount namespace of the command's own, so they vanish with it and two runs
# in one root never see each other's.
#
# usage: scripts/in-root.sh ROOT [--bind HOST_DIR ROOT_DIR]... [--env NAME=VALUE]... -- COMMAND [ARG]...
set -euo pipefail
usage() {
  echo "usage: scripts/in-root.sh ROOT [--bind HOST_DIR ROOT_DIR]... [--env NAME=VALUE]... -- COMMAND [ARG]..." >&2
  exit 2
}
[ $# -ge 1 ] || usage
root=$(realpath -- "$1")
shift
[ -x "$root/bin/bash" ] || { echo "in-root: $root is not a root made by scripts/debian-root.sh" >&2; exit 1; }
binds=()
environment=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8)
while [ $# -gt 0 ]; do
  case $1 in
    --bind) [ $# -ge 3 ] || usage; binds+=("$(realpath -- "$2")" "$3"); shift 3 ;;
    --env) [ $# -ge 2 ] || usage; environment+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -ge 1 ] || usage

# The mounts are made by a shell in the new namespace, which then becomes the command.
exec unshare --mount --propagation private bash -c '
  set -e
  root=$1 count=$2
  shift 2
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  if [ -e /etc/resolv.conf ]; then
    touch "$root/etc/resolv.conf"
    mount --bind "$(realpath /etc/resolv.conf)" "$root/etc/resolv.conf"
  fi
  for ((i = 0; i < count; i++)); do
    mkdir -p "$root/$2"
    mount --bind "$1" "$root/$2"
    shift 2
  done
  exec chroot "$root" "$@"' in-root "$root" $((${#binds[@]} / 2)) "${binds[@]}" \
  /usr/bin/env -i "${environment[@]}" "$@"
