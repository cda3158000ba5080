# A throw-away Slurm cluster on this machine, sourced by the farm tests: munge
# with a key of its own, one slurmctld and three slurmd nodes, each node in a
# network namespace of its own, all of it inside the namespaces the test runs
# in (see slurm_array_job_test.sh), so nothing outside them is touched and
# nothing started here outlives the test.
#
# cluster_start FOLDER  starts everything with its files in FOLDER
# cluster_stop          stops what cluster_start started, the jobs first
# cluster_wait_job ID   waits until the job ID has left the queue

cluster_nodes=(n1 n2 n3)
cluster_pids=()
# The controller's address and the nodes' links are the test's own; the
# namespace has no route to anything else.
cluster_controller_address=10.201.0.1

cluster_log() { echo "slurm cluster: $*" >&2; }

# Polls `condition` (a command) every 0.2 s for up to `seconds`: daemons on a
# loaded machine take their time, and a fixed sleep is either slow or flaky.
cluster_poll() {
  local seconds=$1 what=$2
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      cluster_log "gave up after ${seconds}s waiting for $what"
      return 1
    fi
    sleep 0.2
  done
}

cluster_network() {
  ip link set lo up
  ip addr add "$cluster_controller_address/32" dev lo
  # `ip netns add` keeps its handles in /run/netns; a tmpfs of the test's own
  # there leaves the machine's untouched and goes away with the test.
  mkdir -p /run/netns
  mount -t tmpfs facetta-slurm-test /run/netns
  local k=0 node
  for node in "${cluster_nodes[@]}"; do
    k=$((k + 1))
    ip netns add "$node"
    ip link add "veth-$node" type veth peer name eth0 netns "$node"
    ip addr add "10.201.$k.1/24" dev "veth-$node"
    ip link set "veth-$node" up
    ip -n "$node" link set lo up
    ip -n "$node" addr add "10.201.$k.2/24" dev eth0
    ip -n "$node" link set eth0 up
    ip -n "$node" route add default via "10.201.$k.1"
  done
}

cluster_config() {
  local folder=$1 cpus host k=0 node
  cpus=$(nproc)
  host=$(hostname)
  cat <<CONF
ClusterName=facettatest
SlurmctldHost=$host($cluster_controller_address)
AuthType=auth/munge
AuthInfo=socket=$folder/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$folder/state
SlurmdSpoolDir=$folder/spool/%n
SlurmctldPidFile=$folder/slurmctld.pid
SlurmdPidFile=$folder/slurmd-%n.pid
SlurmctldLogFile=$folder/slurmctld.log
SlurmdLogFile=$folder/slurmd-%n.log
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
# Least loaded node first, so that an array's tasks spread over the nodes.
SelectTypeParameters=CR_Core,CR_LLN
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
KillWait=5
MinJobAge=600
CONF
  for node in "${cluster_nodes[@]}"; do
    k=$((k + 1))
    # Every node is this machine, with the CPUs it has.
    echo "NodeName=$node NodeHostname=$host NodeAddr=10.201.$k.2 CPUs=$cpus State=UNKNOWN"
  done
  echo "PartitionName=render Nodes=ALL Default=YES MaxTime=INFINITE State=UP"
}

cluster_nodes_idle() {
  [ "$(sinfo -h -o '%T %D' 2>/dev/null)" = "idle ${#cluster_nodes[@]}" ]
}

cluster_start() {
  local folder=$1 node
  mkdir -p "$folder/munge" "$folder/state" "$folder/spool"
  chmod 755 "$folder"
  chmod 700 "$folder/munge"
  head -c 1024 /dev/urandom >"$folder/munge/key"
  chmod 600 "$folder/munge/key"
  cluster_network
  # Foreground daemons stay children of the test, which stops them by pid.
  munged --foreground --force --key-file="$folder/munge/key" --socket="$folder/munge/socket" \
    --pid-file="$folder/munge/pid" --log-file="$folder/munge/log" \
    --seed-file="$folder/munge/seed" </dev/null 2>"$folder/munged.err" &
  cluster_pids+=($!)
  cluster_poll 30 munged test -S "$folder/munge/socket" || return 1

  cluster_config "$folder" >"$folder/slurm.conf"
  export SLURM_CONF=$folder/slurm.conf
  slurmctld -D -f "$SLURM_CONF" </dev/null >/dev/null 2>"$folder/slurmctld.err" &
  cluster_pids+=($!)
  for node in "${cluster_nodes[@]}"; do
    # nsenter, not `ip netns exec`, which would mount a /sys without cgroups.
    nsenter --net="/run/netns/$node" slurmd -D -f "$SLURM_CONF" -N "$node" \
      </dev/null >/dev/null 2>"$folder/slurmd-$node.err" &
    cluster_pids+=($!)
  done
  cluster_poll 90 "${#cluster_nodes[@]} idle nodes" cluster_nodes_idle || {
    sinfo >&2 || true
    tail -n 5 "$folder"/*.err >&2 || true
    return 1
  }
}

# Gone from the queue: squeue answers and lists nothing (a finished job
# stays known for MinJobAge, so an answer is never a lost controller's).
cluster_job_gone() {
  local queued
  queued=$(squeue -h -j "$1" 2>/dev/null) && [ -z "$queued" ]
}

cluster_wait_job() {
  cluster_poll "${2:-180}" "job $1 to end" cluster_job_gone "$1"
}

cluster_stop() {
  local pid
  if [ -n "${SLURM_CONF:-}" ] && [ ${#cluster_pids[@]} -gt 1 ]; then
    scancel --quiet --user=root 2>/dev/null || true
    cluster_poll 30 "the jobs to end" test -z "$(squeue -h 2>/dev/null)" || true
  fi
  # The nodes first, then the controller, then munge, each waited for.
  for ((i = ${#cluster_pids[@]} - 1; i >= 0; i--)); do
    pid=${cluster_pids[i]}
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  cluster_pids=()
}
