#!/bin/sh
# Runs a command inside a network namespace of its own: lo up, and a veth pair with both
# ends inside, 192.168.77.1/24 on one end and the other end up without an address. Nothing
# is added to the machine's own namespace. Needs root.
set -eu
exec unshare --net sh -c '
set -eu
ip link set lo up
ip link add vlshare0 type veth peer name vlshare1
ip addr add 192.168.77.1/24 dev vlshare0
ip link set vlshare0 up
ip link set vlshare1 up
VELNOR_NET_NAMESPACE=1 exec "$@"
' sh "$@"
