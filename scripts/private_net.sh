#!/usr/bin/env bash
# Runs a command on a loopback of its own: a new network namespace with only
# "lo" up. The demo game's servers listen on fixed loopback ports; in a
# namespace of its own every run has them to itself, however many runs share
# the machine, and no address changes. NQ_NET tells the command which it got
# ("private", or "host" where namespaces are not allowed: then a second run
# at the same time finds the ports taken).
# Usage: private_net.sh <command> [arguments...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: private_net.sh <command> [arguments...]" >&2; exit 2; }
if unshare -n true 2>/dev/null; then
  exec unshare -n env NQ_NET=private sh -c 'ip link set lo up && exec "$@"' private_net "$@"
fi
echo "private_net: no network namespace allowed here (needs root or user namespaces);" \
  "running on the host's loopback" >&2
NQ_NET=host exec "$@"
