#!/usr/bin/env bash
# One diagnostics collection on two processors beside inxi -F and hwinfo --short, from a
# release build: of this machine, then of a generated varied machine. As root the varied
# run has a network namespace of its own with 240 interfaces (tunnels of every prefix,
# taps, veth pairs, bridges, odd names), which the tools beside it see too.
set -euo pipefail

source "$(dirname "$0")/../support/release.sh"
build_release diagnostics diagnostics
for tool in inxi hwinfo; do
  command -v "$tool" >/dev/null || { echo "diagnostics: $tool is missing; run scripts/setup" >&2; exit 1; }
done
bench="$build/bench/diagnostics/diagnostics"
rounds=${1:-10}
interfaces() {
  ip link set lo up
  for i in $(seq 0 29); do
    for prefix in utun tun ppp ipsec wg; do
      ip tuntap add dev "$prefix$i" mode tun && ip link set "$prefix$i" up
    done
    ip tuntap add dev "tap$i" mode tap && ip link set "tap$i" up
  done
  for i in $(seq 0 19); do
    ip link add "veth$i" type veth peer name "peer-$i"
    ip link add "br.$i" type bridge
  done
  for name in "tun.été" "wg-ü9" "utun-x"; do
    ip tuntap add dev "$name" mode tun && ip link set "$name" up
  done
}
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
taskset -c 0,1 "$bench" "$rounds"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ $(id -u) -eq 0 ]]; then
  unshare --net bash -c "set -e; $(declare -f interfaces); interfaces
    echo \"network namespace: \$(ip -o link | wc -l) interfaces\"
    taskset -c 0,1 '$bench' '$rounds' varied"
else
  echo "not root: the varied machine keeps this machine's network interfaces"
  taskset -c 0,1 "$bench" "$rounds" varied
fi
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
