#!/usr/bin/env bash
# Runs a command in a private network namespace with only its own loopback up,
# so that the tests using the editor port 1338 meet neither other programs on
# this machine nor other test runs. Where no such namespace can be made
# (unshare -n needs root), runs the command as it is and says so in one line.
set -u
if unshare -n ip link set lo up 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' private-net "$@"
fi
echo "private-net: no private network here (unshare -n needs root): the tests on port 1338 share the machine's" >&2
exec "$@"
