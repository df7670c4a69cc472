#!/usr/bin/env bash
# A small network of network namespaces for the failover tests: two database
# machines and two front ends, each a namespace of its own with one address,
# joined by a bridge in a namespace of its own; nothing of it touches the
# host's own network. Faults are nftables rules inside a machine's namespace.
#
# Usage: network-lab.sh run COMMAND [ARGUMENT...]
#          makes a lab, runs COMMAND with SHOP_NETWORK_LAB naming it and
#          TMPDIR a fresh folder, and removes both when COMMAND ends, also
#          when it fails or is interrupted; exits with COMMAND's status. Where no lab can be made
#          (no ip or nft, not allowed to), exits 77, which CTest shows as
#          skipped; with CI=true exits 1.
#        network-lab.sh cut LAB MACHINE PEER   drop all traffic between them
#        network-lab.sh silence LAB MACHINE    drop all of MACHINE's traffic
#        network-lab.sh heal LAB MACHINE       remove MACHINE's rules
# Machines: db1 (10.231.0.1), db2 (10.231.0.2), fe1 (10.231.0.11),
# fe2 (10.231.0.12); the namespaces are LAB-db1 and so on.
set -euo pipefail
usage="usage: network-lab.sh run COMMAND... | cut LAB MACHINE PEER | silence LAB MACHINE | heal LAB MACHINE"
command=${1:?$usage}
shift
prefix=shopfo
subnet=10.231.0
declare -A host_of=([db1]=1 [db2]=2 [fe1]=11 [fe2]=12)
machines=(db1 db2 fe1 fe2)

address() {
  [ -n "${host_of[$1]:-}" ] || { echo "network-lab.sh: no machine $1" >&2; exit 2; }
  echo "$subnet.${host_of[$1]}"
}

unavailable() {
  if [ "${CI:-}" = true ]; then
    echo "network failover tests cannot run: $1 (CI=true, so this fails)" >&2
    exit 1
  fi
  echo "network failover tests skipped: $1"
  exit 77
}

destroy() {
  local lab=$1 namespace
  for namespace in $(ip netns list 2>/dev/null | awk '{print $1}' | grep "^$lab-" || true); do
    ip netns pids "$namespace" 2>/dev/null | xargs -r kill -9 2>/dev/null || true
    ip netns delete "$namespace" 2>/dev/null || true
  done
}

# A lab of a run that was killed outright is removed by the next run: its
# name holds the process id of its run, which is gone.
remove_abandoned() {
  local lab pid
  for lab in $(ip netns list 2>/dev/null | awk '{print $1}' | sed -n "s/^\($prefix[0-9]*\)-.*/\1/p" | sort -u); do
    pid=${lab#"$prefix"}
    kill -0 "$pid" 2>/dev/null || destroy "$lab"
  done
}

join() {
  local lab=$1 machine=$2
  ip netns add "$lab-$machine"
  ip -n "$lab-sw" link add "$machine" type veth peer name eth0 netns "$lab-$machine"
  ip -n "$lab-sw" link set "$machine" master br0 up
  ip -n "$lab-$machine" address add "$(address "$machine")/24" dev eth0
  ip -n "$lab-$machine" link set eth0 up
  ip -n "$lab-$machine" link set lo up
}

create() {
  local lab=$1 machine
  ip netns add "$lab-sw"
  ip -n "$lab-sw" link add br0 type bridge
  ip -n "$lab-sw" link set br0 up
  for machine in "${machines[@]}"; do
    join "$lab" "$machine"
  done
}

run() {
  [ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
  command -v ip >/dev/null 2>&1 || unavailable "no ip (iproute2)"
  command -v nft >/dev/null 2>&1 || unavailable "no nft (nftables)"
  local lab=$prefix$$ scratch
  remove_abandoned
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/shop-network-lab.XXXXXX")
  chmod 755 "$scratch"
  trap 'destroy "$lab"; rm -rf "$scratch"' EXIT
  trap 'exit 130' INT TERM HUP
  local errors
  errors=$(create "$lab" 2>&1) || unavailable "cannot make network namespaces and a bridge: $errors"
  ip netns exec "$lab-db1" nft list ruleset >/dev/null 2>&1 ||
    unavailable "cannot use nftables in a network namespace"
  local status=0
  SHOP_NETWORK_LAB=$lab TMPDIR=$scratch "$@" || status=$?
  exit $status
}

# One table of the test's own per machine, so that healing removes exactly
# what a fault added.
rules() {
  local lab=$1 machine=$2 incoming=$3 outgoing=$4
  ip netns exec "$lab-$machine" nft -f - <<END
table inet shop_fault {
  chain input { type filter hook input priority 0; policy accept; $incoming drop; }
  chain output { type filter hook output priority 0; policy accept; $outgoing drop; }
}
END
}

case $command in
  run) run "$@" ;;
  cut) rules "$1" "$2" "ip saddr $(address "$3")" "ip daddr $(address "$3")" ;;
  silence) rules "$1" "$2" 'iifname "eth0"' 'oifname "eth0"' ;;
  heal) ip netns exec "$1-$2" nft delete table inet shop_fault 2>/dev/null || true ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
