#!/usr/bin/env bash
# What a remote chip costs: the read-all round trip, and a minute of the dialog's 4 Hz ticks
# (skipped ticks, bytes per tick, the CPU share of the tool, of ssh and of serve on an idle
# chip), through a throw-away OpenSSH server on loopback and on delayed links: two network
# namespaces joined by vde_switch and wirefilter, DELAY ms each way (this kernel has no
# netem). Needs root, vde2 and openssh-server.
#
# Usage: bench/remote_link.sh [--seconds N] [--delays "100+10 300+10"] [BUILD_DIR]
#   BUILD_DIR   a configured and built tree (default: build/release)
#   --seconds   length of each run of ticks (default: 60)
#   --delays    one-way delays, wirefilter's MS+JITTER (default: "100+10 300+10")
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
fixture=$source_dir/tests/support/ssh_server.sh
seconds=60
delays="100+10 300+10"
build_dir=""

usage() {
    sed -n '9,12s/^# \{0,1\}//p' "$0" >&2
    exit 2
}

while (($#)); do
    case $1 in
    --seconds) seconds=${2:?}; shift 2 ;;
    --delays) delays=${2:?}; shift 2 ;;
    -h | --help) usage ;;
    -*) echo "remote_link.sh: unknown option $1" >&2; usage ;;
    *) build_dir=$1; shift ;;
    esac
done
build_dir=${build_dir:-$source_dir/build/release}
for program in vardex-regs vardex-remote-bench; do
    [[ -x $build_dir/bin/$program ]] || {
        echo "remote_link.sh: $build_dir/bin/$program is missing; build the tree first" >&2
        exit 1
    }
done
for command in vde_switch wirefilter ip; do
    command -v "$command" >/dev/null || { echo "remote_link.sh: $command is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vardex-remote.XXXXXX")
ns_tool=vrb-tool-$$
ns_bench=vrb-bench-$$
servers=()
pidfiles=()

# Only what this script started is stopped, each by its own id.
cleanup() {
    local dir file
    for dir in "${servers[@]}"; do
        "$fixture" stop "$dir" || true
    done
    for file in "${pidfiles[@]}"; do
        if [[ -s $file ]]; then
            kill "$(cat "$file")" 2>/dev/null || true
        fi
    done
    ip netns del "$ns_tool" 2>/dev/null || true
    ip netns del "$ns_bench" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin"
cp "$build_dir/bin/vardex-regs" "$work/bin/vardex-regs"
# serve leaves its process id where the driver finds it, to read its CPU time, and journals
# its thousands of stores into the work folder, not into the user's journal.
cat >"$work/bin/vardex-regs-pid" <<EOS
#!/bin/sh
echo \$\$ >"$work/serve.pid"
VARDEX_JOURNAL="$work/journal.jsonl" exec "$work/bin/vardex-regs" "\$@"
EOS
chmod 755 "$work/bin/vardex-regs-pid"
# Every register holds a value of full width, so a read-all carries as many digits as it can.
/usr/bin/python3 -c '
import struct, sys
open(sys.argv[1], "wb").write(b"".join(
    struct.pack("<I", 0x80000000 | (offset * 2654435761) & 0x7FFFFFFF)
    for offset in range(0, 4096, 4)))
' "$work/page"

measure() {
    local label=$1 dir=$2 count=$3
    shift 3
    # shellcheck disable=SC1091
    source "$dir/env"
    local target=$SSH_SERVER_HOST:$work/page
    echo "== $label"
    VARDEX_SSH_COMMAND=$VARDEX_SSH_COMMAND "$@" "$build_dir/bin/vardex-remote-bench" \
        --remote "$target" --remote-program vardex-regs-pid roundtrip "$count"
    rm -f "$work/serve.pid"
    VARDEX_SSH_COMMAND=$VARDEX_SSH_COMMAND "$@" "$build_dir/bin/vardex-remote-bench" \
        --remote "$target" --remote-program vardex-regs-pid --serve-pid-file "$work/serve.pid" \
        ticks "$seconds"
    rm -f "$work/serve.pid"
    VARDEX_SSH_COMMAND=$VARDEX_SSH_COMMAND "$@" "$build_dir/bin/vardex-remote-bench" \
        --remote "$target" --remote-program vardex-regs-pid --serve-pid-file "$work/serve.pid" \
        stores 40
}

"$fixture" start "$work/lo" --path "$work/bin" >/dev/null
servers+=("$work/lo")
measure "loopback" "$work/lo" 200

ip netns add "$ns_tool"
ip netns add "$ns_bench"
for delay in $delays; do
    for side in tool bench; do
        ns=vrb-$side-$$
        ip netns exec "$ns" vde_switch -t "tap-$side" -s "$work/sw-$side-$delay" -d \
            -p "$work/sw-$side-$delay.pid"
        pidfiles+=("$work/sw-$side-$delay.pid")
    done
    wirefilter -v "$work/sw-tool-$delay:$work/sw-bench-$delay" -d "$delay" --daemon \
        --pidfile "$work/wf-$delay.pid"
    pidfiles+=("$work/wf-$delay.pid")
    ip -n "$ns_tool" addr add 10.77.0.1/24 dev tap-tool
    ip -n "$ns_bench" addr add 10.77.0.2/24 dev tap-bench
    for side in tool bench; do
        ip -n "vrb-$side-$$" link set lo up
        ip -n "vrb-$side-$$" link set "tap-$side" up
    done
    "$fixture" start "$work/d$delay" --netns "$ns_bench" --address 10.77.0.2 --path "$work/bin" \
        >/dev/null
    servers+=("$work/d$delay")
    measure "delayed $delay ms each way" "$work/d$delay" 20 ip netns exec "$ns_tool"
    "$fixture" stop "$work/d$delay"
    # The next delay gets switches of its own on the same taps' names.
    for file in "$work/wf-$delay.pid" "$work/sw-tool-$delay.pid" "$work/sw-bench-$delay.pid"; do
        kill "$(cat "$file")" 2>/dev/null || true
    done
    sleep 0.5
done
