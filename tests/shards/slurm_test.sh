#!/usr/bin/env bash
# Shards under a real scheduler: starts a one-node Slurm cluster on this
# machine (munged, slurmctld and slurmd on 127.0.0.1, state and logs in a
# scratch folder, no cgroup plugins), submits the export of a generated
# project with the README's Slurm recipe (a job array of 3 shards), waits for
# them, and compares the union of their site folders with one whole run:
# byte for byte. Stops every daemon it started, on every way out.
#   tests/shards/slurm_test.sh BUCKETPRESS
# Needs munge and slurm-wlm (scripts/test.sh installs them) and root, as
# slurmd does to start jobs. Without them it skips (status 77), unless CI is
# set: then it fails.
set -euo pipefail
source "$(dirname "$0")/../time_scale.sh"
tool="$(realpath "$1")"
repo="$(cd "$(dirname "$0")/../.." && pwd)"

skip() {
  echo "slurm_test: $*" >&2
  if [ -n "${CI:-}" ]; then exit 1; fi
  exit 77
}
for cmd in munged slurmctld slurmd sbatch sinfo python3; do
  command -v "$cmd" >/dev/null || skip "$cmd not found (install munge and slurm-wlm)"
done
[ "$(id -u)" -eq 0 ] || skip "slurmd needs root"

scratch="$(mktemp -d /tmp/bp-slurm.XXXXXX)"
# munged wants every folder on its socket's path open to all.
chmod 755 "$scratch"
pids=()
cleanup() {
  local status=$?
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  if [ "$status" -ne 0 ]; then
    for log in "$scratch"/*.log; do
      [ -f "$log" ] && { echo "--- $log"; tail -n 30 "$log"; } >&2
    done
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT

# Free ports for the two daemons.
read -r ctld_port node_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')

# munge: a generated key, a socket of its own.
dd if=/dev/urandom of="$scratch/munge.key" bs=1024 count=1 status=none
chmod 400 "$scratch/munge.key"
munged --foreground --key-file="$scratch/munge.key" --socket="$scratch/munge.sock" \
  --pid-file="$scratch/munged.pid" --log-file="$scratch/munged.log" \
  --seed-file="$scratch/munge.seed" >"$scratch/munged.out.log" 2>&1 &
pids+=($!)

host="$(hostname -s)"
mkdir -p "$scratch/state" "$scratch/spool"
export SLURM_CONF="$scratch/slurm.conf"
cat >"$SLURM_CONF" <<CONF
ClusterName=bucketpress
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$scratch/munge.sock
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
StateSaveLocation=$scratch/state
SlurmdSpoolDir=$scratch/spool
SlurmctldPidFile=$scratch/slurmctld.pid
SlurmdPidFile=$scratch/slurmd.pid
SlurmctldLogFile=$scratch/slurmctld.log
SlurmdLogFile=$scratch/slurmd.log
NodeName=bpnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=2 State=UNKNOWN
PartitionName=main Nodes=bpnode Default=YES MaxTime=INFINITE State=UP
CONF

for _ in $(seq $((50 * scale))); do [ -S "$scratch/munge.sock" ] && break; sleep 0.1; done
[ -S "$scratch/munge.sock" ] || { echo "munged did not start" >&2; exit 1; }
slurmctld -D -i -f "$SLURM_CONF" >"$scratch/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -N bpnode -f "$SLURM_CONF" >"$scratch/slurmd.out.log" 2>&1 &
pids+=($!)
ready=""
for _ in $(seq $((100 * scale))); do
  if sinfo -h -N -o '%T' 2>/dev/null | grep -qE '^(idle|mixed|allocated)'; then ready=1; break; fi
  sleep 0.2
done
[ -n "$ready" ] || { echo "the Slurm node did not come up: $(sinfo -N 2>&1)" >&2; exit 1; }

source "$repo/tests/shards/lib.sh"
project="$scratch/project"
make_project "$project"
whole_run "$project"

# The recipe, as it stands, from the project folder.
block="$(recipe slurm)"
[ -n "$block" ] || fail "no Slurm recipe in README.md"
shards="$(sed -n 's/^N=\([0-9]*\)$/\1/p' <<<"$block")"
(cd "$project" && timeout $((300 * scale)) bash -e -c "$block" </dev/null >"$scratch/recipe.log" 2>&1) ||
  fail "the recipe failed: $(cat "$scratch/recipe.log")"
for k in $(seq 0 $((shards - 1))); do
  cp "$project/shard-$k.log" "$scratch/shard-$k.err" || fail "no log of array task $k"
done
summaries_named "$shards" "$scratch/shard"
same_as_whole_run "$project"
echo "slurm_test: $shards shards under Slurm wrote the sites of one run, byte for byte"
