#!/usr/bin/env bash
# A lab of three benches for one test, torn down when it ends:
#
#   lab.sh VARDEX_REGS VARDEX_CHIPSIM -- COMMAND [ARGS...]
#
# Each bench is a network namespace with its own address on a bridge the test makes, its
# own OpenSSH server (tests/support/ssh_server.sh, port 22 of its address) and its own
# vardex-chipsim page, frozen (--rate 0) so that a chip holds what was last written to it.
# On every bench `vardex-regs` on the PATH is a shim that appends its arguments to the
# bench's command log (LAB_DIR/benchN/commands) and runs the real program, so a test can
# tell which commands reached a bench.
#
# COMMAND runs on this machine with:
#   LAB_DIR            the lab's folder
#   LAB_BENCHES        the three bench addresses, blank-separated
#   LAB_DEVICE_1..3    each bench's page (the path the bench's vardex-regs maps)
#   LAB_DOWN_HOST      an address on the bridge where no ssh server answers
#   LAB_HERE_ONLY      a folder of this machine that bench 3 does not see (an empty one
#                      covers it there), for files that must be copied to a bench
#   LAB_SSH_CONFIG     the client configuration for all the benches
#   LAB_KNOWN_HOSTS    their host keys
#   LAB_PRIVATE_KEY    the key that logs in on every bench
#   VARDEX_SSH_COMMAND ssh with that configuration
#   VARDEX_REGS        the program, as given
#   VARDEX_JOURNAL     a journal of the lab's own for this machine (each bench has one in
#                      its folder, LAB_DIR/benchN/journal.jsonl)
#   PATH               with LAB_DIR/bin first, whose `ssh` is VARDEX_SSH_COMMAND and
#                      whose `vardex-regs` is VARDEX_REGS
# and the lab's exit status is COMMAND's. Exit status 77 (skip) with the reason on stderr
# when namespaces, a bridge or an ssh server cannot be made here.
set -euo pipefail

readonly kSkip=77
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/../support/ssh_server.sh

[[ $# -ge 4 && $3 == -- ]] || {
    echo "usage: lab.sh VARDEX_REGS VARDEX_CHIPSIM -- COMMAND [ARGS...]" >&2
    exit 2
}
regs=$(realpath "$1")
chipsim=$(realpath "$2")
shift 3

skip() {
    echo "lab.sh: SKIP: $*" >&2
    exit "$kSkip"
}

[[ $(id -u) -eq 0 ]] || skip "network namespaces need root"
command -v ip >/dev/null || skip "no ip command (the Debian package iproute2)"

# Names unique to this run, short enough for an interface name (15 characters).
tag=$$
bridge=vdxbr$tag
namespaces=(vdx${tag}b1 vdx${tag}b2 vdx${tag}b3)
lab_dir=$(mktemp -d "${TMPDIR:-/tmp}/vardex-lab.XXXXXX")
chmod 755 "$lab_dir"
chipsim_pids=()

teardown() {
    local status=$?
    local i
    for ((i = 1; i <= 3; i++)); do
        "$fixture" stop "$lab_dir/bench$i/ssh" 2>/dev/null || true
    done
    for pid in "${chipsim_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    for ns in "${namespaces[@]}"; do
        ip netns del "$ns" 2>/dev/null || true
    done
    ip link del "$bridge" 2>/dev/null || true
    if [[ $status -ne 0 && -n ${LAB_KEEP_LOGS:-} ]]; then
        echo "lab.sh: logs kept in $lab_dir" >&2
    else
        rm -rf "$lab_dir"
    fi
    exit "$status"
}
trap teardown EXIT
trap 'exit 130' INT TERM

# A /24 that no interface of this machine uses yet; chosen and taken under a lock, so two
# labs started at once never share one.
exec 9>"${TMPDIR:-/tmp}/vardex-lab.lock"
flock -w 30 9 || skip "another lab holds the subnet lock"
subnet=""
for ((n = tag % 200 + 20, tries = 0; tries < 200; n = (n + 1) % 200 + 20, tries++)); do
    if ! ip -4 addr show | grep -q "inet 10\.213\.$n\."; then
        subnet=10.213.$n
        break
    fi
done
[[ -n $subnet ]] || skip "no free 10.213.x.0/24 subnet for the lab"

ip link add "$bridge" type bridge 2>"$lab_dir/ip.err" ||
    skip "cannot make a bridge: $(cat "$lab_dir/ip.err")"
ip addr add "$subnet.254/24" dev "$bridge"
ip link set "$bridge" up
flock -u 9
exec 9>&-

mkdir -p "$lab_dir/bin" "$lab_dir/bench-bin" "$lab_dir/here-only"
# The shim every bench finds first on its PATH: it logs which bench ran what.
# Each bench keeps its journal in its own folder, never in the user's.
cat >"$lab_dir/bench-bin/vardex-regs" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"\$LAB_BENCH_DIR/commands"
VARDEX_JOURNAL=\$LAB_BENCH_DIR/journal.jsonl exec '$regs' "\$@"
EOF
chmod 755 "$lab_dir/bench-bin/vardex-regs"

benches=()
: >"$lab_dir/ssh_config"
: >"$lab_dir/known_hosts"
for ((i = 1; i <= 3; i++)); do
    ns=${namespaces[$((i - 1))]}
    address=$subnet.$i
    bench=$lab_dir/bench$i
    mkdir -p "$bench"
    ip netns add "$ns" 2>"$lab_dir/ip.err" ||
        skip "cannot make a network namespace: $(cat "$lab_dir/ip.err")"
    ip link add "vdx${tag}v$i" type veth peer name eth0 netns "$ns" 2>"$lab_dir/ip.err" ||
        skip "cannot make a veth pair: $(cat "$lab_dir/ip.err")"
    ip link set "vdx${tag}v$i" master "$bridge" up
    ip -n "$ns" addr add "$address/24" dev eth0
    ip -n "$ns" link set eth0 up
    ip -n "$ns" link set lo up

    # The bench's own PATH entry: a folder holding the shim, which needs to know its bench.
    mkdir -p "$bench/bin"
    printf '#!/bin/sh\nLAB_BENCH_DIR=%s exec %s "$@"\n' "'$bench'" "'$lab_dir/bench-bin/vardex-regs'" \
        >"$bench/bin/vardex-regs"
    chmod 755 "$bench/bin/vardex-regs"
    : >"$bench/commands"

    # --trace: "ready" once the power-on values are in, then a line per noticed write.
    ip netns exec "$ns" "$chipsim" --rate 0 --trace "$bench/chip" </dev/null \
        >"$bench/chipsim.trace" 2>"$bench/chipsim.log" &
    chipsim_pids+=($!)

    set +e
    # Bench 3 does not share this machine's LAB_DIR/here-only.
    hide=()
    [[ $i -ne 3 ]] || hide=(--hide "$lab_dir/here-only")
    "$fixture" start "$bench/ssh" --address "$address" --port 22 --netns "$ns" \
        --path "$bench/bin" "${hide[@]}" >/dev/null
    status=$?
    set -e
    [[ $status -eq 0 ]] || exit "$status"
    cat "$bench/ssh/ssh_config" >>"$lab_dir/ssh_config"
    cat "$bench/ssh/known_hosts" >>"$lab_dir/known_hosts"
    benches+=("$address")
    export "LAB_DEVICE_$i=$bench/chip"
done

# One key for the whole lab, as a lab's test user has: every bench admits the first
# bench's key too.
for ((i = 2; i <= 3; i++)); do
    cat "$lab_dir/bench1/ssh/id_ed25519.pub" >>"$lab_dir/bench$i/ssh/authorized_keys"
done
cp "$lab_dir/bench1/ssh/id_ed25519" "$lab_dir/id_ed25519"
chmod 600 "$lab_dir/id_ed25519"

# The down bench: the bridge's own address, where nothing listens on port 22.
{
    echo "Host $subnet.254"
    echo "    User $(id -un)"
    echo "    IdentityFile $lab_dir/id_ed25519"
    echo "    UserKnownHostsFile $lab_dir/known_hosts"
    echo "    StrictHostKeyChecking yes"
    echo "    BatchMode yes"
    echo "    ConnectTimeout 5"
    echo "    LogLevel ERROR"
} >>"$lab_dir/ssh_config"

printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "'$lab_dir/ssh_config'" >"$lab_dir/bin/ssh"
chmod 755 "$lab_dir/bin/ssh"
# This machine finds the program as a bench does.
ln -s "$regs" "$lab_dir/bin/vardex-regs"

# Every page holds its power-on values before the command starts.
for ((i = 1; i <= 3; i++)); do
    for ((t = 0; t < 500; t++)); do
        grep -qx ready "$lab_dir/bench$i/chipsim.trace" && break
        sleep 0.02
    done
    grep -qx ready "$lab_dir/bench$i/chipsim.trace" ||
        { echo "lab.sh: bench $i has no chip: $(cat "$lab_dir/bench$i/chipsim.log")" >&2; exit 1; }
done

export LAB_DIR=$lab_dir
export LAB_BENCHES="${benches[*]}"
export LAB_DOWN_HOST=$subnet.254
export LAB_HERE_ONLY=$lab_dir/here-only
export LAB_SSH_CONFIG=$lab_dir/ssh_config
export LAB_KNOWN_HOSTS=$lab_dir/known_hosts
export LAB_PRIVATE_KEY=$lab_dir/id_ed25519
export VARDEX_SSH_COMMAND=$lab_dir/bin/ssh
export VARDEX_REGS=$regs
export VARDEX_JOURNAL=$lab_dir/journal.jsonl
export PATH=$lab_dir/bin:$PATH

set +e
"$@"
status=$?
set -e
exit "$status"
