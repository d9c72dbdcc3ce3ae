#!/usr/bin/env bash
# A private single-node Slurm cluster for the farm's tests: its own munge key and socket, its
# own configuration, ports, state and spool folders, all under one folder; started without a
# service manager and stopped by the process ids it recorded.
#   private_cluster.sh start DIR [OWNER]  # DIR must not exist; prints SLURM_CONF=DIR/slurm.conf
#   private_cluster.sh stop DIR
# With OWNER (a process id) the cluster also stops once that process is gone, so that a test
# that crashes or is killed leaves no daemon behind. PRIVATE_CLUSTER_SPOOL names another spool
# folder for the node (a test gives one too deep for its sockets: a node that cannot start jobs).
set -euo pipefail

cmd=${1:?start or stop}
dir=${2:?the cluster folder}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

stop() {
  # The watcher first (unless this is the watcher), then the daemons in reverse order of
  # their start; each by the id recorded when it started.
  if [ -f "$dir/watcher.pid" ] && [ "$(cat "$dir/watcher.pid")" != "${BASHPID:-$$}" ]; then
    kill "$(cat "$dir/watcher.pid")" 2>/dev/null || true
  fi
  rm -f "$dir/watcher.pid"
  for name in slurmd slurmctld munged; do
    f="$dir/$name.pid"
    [ -f "$f" ] || continue
    pid=$(cat "$f")
    if kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$f"
  done
  if [ -f "$dir/runtime" ]; then
    local run
    run=$(cat "$dir/runtime")
    case "$run" in /tmp/vellara-cluster.*) rm -rf "$run" ;; esac
    rm -f "$dir/runtime"
  fi
}

watch() {
  local owner=$1
  while kill -0 "$owner" 2>/dev/null; do
    sleep 1
    [ -f "$dir/munged.pid" ] || exit 0
  done
  stop
}

start() {
  local owner=${1:-}
  for p in munged slurmctld slurmd sbatch; do
    command -v "$p" >/dev/null || { echo "private_cluster: $p is not installed (scripts/bootstrap.sh --slurm)" >&2; exit 77; }
  done
  # Saved state of an earlier cluster is never reused: the folder is new.
  mkdir "$dir"
  chmod 700 "$dir"
  mkdir -p "$dir/munge" "$dir/state" "$dir/pids"
  chmod 700 "$dir/munge"
  # Sockets go to a short folder of their own: a socket's path holds at most 108 bytes, and
  # the test's folder may lie deeper than that leaves room for.
  local run
  run=$(mktemp -d /tmp/vellara-cluster.XXXXXX)
  echo "$run" > "$dir/runtime"
  mkdir -p "${PRIVATE_CLUSTER_SPOOL:-$run/spool}"
  head -c 1024 /dev/urandom > "$dir/munge/munge.key"
  chmod 400 "$dir/munge/munge.key"
  munged --foreground --force --key-file="$dir/munge/munge.key" --socket="$run/munge.socket" \
    --pid-file="$dir/munge/munged.pidfile" --log-file="$dir/munge/munged.log" \
    --seed-file="$dir/munge/munged.seed" >"$dir/munged.out" 2>&1 &
  echo $! > "$dir/munged.pid"
  for _ in $(seq 50); do [ -S "$run/munge.socket" ] && break; sleep 0.1; done
  [ -S "$run/munge.socket" ] || { echo "private_cluster: munged did not start" >&2; cat "$dir/munged.out" >&2; stop; exit 1; }

  local host cpus
  host=$(hostname)
  cpus=${PRIVATE_CLUSTER_CPUS:-4}
  cat > "$dir/slurm.conf" <<CONF
ClusterName=vellaratest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$(free_port)
SlurmdPort=$(free_port)
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
AuthType=auth/munge
AuthInfo=socket=$run/munge.socket
CredType=cred/munge
StateSaveLocation=$dir/state
SlurmdSpoolDir=${PRIVATE_CLUSTER_SPOOL:-$run/spool}
SlurmctldPidFile=$dir/pids/slurmctld.pidfile
SlurmdPidFile=$dir/pids/slurmd.pidfile
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
ReturnToService=2
# Finished jobs leave the controller's memory after two seconds, as on a busy cluster.
MinJobAge=2
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=vnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=4000 State=UNKNOWN
PartitionName=farm Nodes=vnode Default=YES MaxTime=INFINITE State=UP
CONF
  export SLURM_CONF="$dir/slurm.conf"
  slurmctld -D -f "$SLURM_CONF" >"$dir/slurmctld.out" 2>&1 &
  echo $! > "$dir/slurmctld.pid"
  slurmd -D -f "$SLURM_CONF" -N vnode >"$dir/slurmd.out" 2>&1 &
  echo $! > "$dir/slurmd.pid"
  for _ in $(seq 150); do
    if sinfo -h -o '%T' 2>/dev/null | grep -qx idle; then
      if [ -n "$owner" ]; then
        watch "$owner" </dev/null >/dev/null 2>&1 &
        echo $! > "$dir/watcher.pid"
      fi
      echo "SLURM_CONF=$SLURM_CONF"
      return 0
    fi
    sleep 0.2
  done
  echo "private_cluster: the node did not come up" >&2
  tail -n 20 "$dir/slurmctld.log" "$dir/slurmd.log" "$dir/slurmctld.out" "$dir/slurmd.out" >&2 || true
  stop
  exit 1
}

case "$cmd" in
  start) start "${3:-}" ;;
  stop) stop ;;
  *) echo "private_cluster: start or stop" >&2; exit 2 ;;
esac
