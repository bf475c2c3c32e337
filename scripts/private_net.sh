#!/usr/bin/env bash
# Runs a command on a loopback of its own: a new network namespace. The demo
# game's servers listen on fixed loopback ports; in a namespace of its own
# every run has them to itself, however many runs share the machine, and no
# address changes. NQ_NET tells the command which it got ("private", or
# "host" where namespaces are not allowed: then a second run at the same time
# finds the ports taken).
# Besides "lo" the namespace has one wired-looking interface with a default
# route that leads nowhere, as a machine on a network has: with loopback
# alone the engine stand-in's pages never showed (Chromium sees no network
# at all), and the client's network facts (adapters, gateway) were empty.
# Usage: private_net.sh <command> [arguments...]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: private_net.sh <command> [arguments...]" >&2; exit 2; }
if unshare -n true 2>/dev/null; then
  exec unshare -n env NQ_NET=private sh -c '
    ip link set lo up || exit 1
    if ip link add name nq0 type veth peer name nq1 2>/dev/null; then
      ip link set nq1 up && ip link set nq0 up &&
        ip addr add 10.254.0.1/24 dev nq0 && ip route add default via 10.254.0.2 dev nq0 || exit 1
    fi
    exec "$@"' private_net "$@"
fi
echo "private_net: no network namespace allowed here (needs root or user namespaces);" \
  "running on the host's loopback" >&2
NQ_NET=host exec "$@"
