#!/usr/bin/env bash
# vardex-regs --remote over a real IPv6 connection: a throw-away OpenSSH server on ::1
# (tests/support/ssh_server.sh; skipped, 77, when the machine has no IPv6 loopback or no
# server), reached as [::1]:PAGE and as USER@[::1]:PAGE. Each dump is the one the same page
# gives when read here, and the server saw the logins come from ::1.
#   remote_ipv6.sh VARDEX_REGS
set -euo pipefail

regs=$1
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
work=$(mktemp -d)
cleanup() {
    "$support/ssh_server.sh" stop "$work/server" || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$work/bin" "$work/bench-bin"
cp "$regs" "$work/bin/vardex-regs"
export VARDEX_JOURNAL=$work/tool.jsonl
cat >"$work/bench-bin/vardex-regs" <<EOF
#!/bin/sh
VARDEX_JOURNAL="$work/bench.jsonl" exec "$work/bin/vardex-regs" "\$@"
EOF
chmod 755 "$work/bench-bin/vardex-regs"

set +e
"$support/ssh_server.sh" start "$work/server" --address ::1 --path "$work/bench-bin" >/dev/null
status=$?
set -e
[[ $status -eq 0 ]] || exit "$status"
# shellcheck disable=SC1091
source "$work/server/env"
export VARDEX_SSH_COMMAND

/usr/bin/python3 - "$work/page" <<'PY'
import struct, sys
page = bytearray(4096)
for offset in range(0, 4096, 4):
    page[offset:offset + 4] = struct.pack("<I", (offset * 2246822519) & 0xFFFFFFFF)
open(sys.argv[1], "wb").write(page)
PY
"$work/bin/vardex-regs" --device "$work/page" dump >"$work/local.out"

# For USER@, a client configuration whose own user the server refuses: only the USER given
# on the command line logs in.
sed 's/^    User .*/    User vardex-nobody/' "$work/server/ssh_config" >"$work/other_user_config"
logins=0
for target in "[::1]:$work/page" "$SSH_SERVER_USER@[::1]:$work/page"; do
    ssh_command=$VARDEX_SSH_COMMAND
    [[ $target != *@* ]] || ssh_command="ssh -F $work/other_user_config"
    status=0
    VARDEX_SSH_COMMAND=$ssh_command "$work/bin/vardex-regs" --remote "$target" dump \
        >"$work/remote.out" 2>"$work/remote.err" </dev/null || status=$?
    [[ $status -eq 0 ]] || fail "--remote '$target' dump: status $status: $(cat "$work/remote.err")"
    cmp -s "$work/local.out" "$work/remote.out" ||
        fail "--remote '$target' dump differs: $(diff "$work/local.out" "$work/remote.out" | head -5)"
    logins=$((logins + 1))
    echo "ok: $target"
done

# Both sessions came over IPv6 loopback, and logged in as the user named.
[[ $(grep -c "Connection from ::1 port" "$work/server/sshd.log") -ge $logins ]] ||
    fail "the server did not see $logins connections from ::1: $(tail -n 5 "$work/server/sshd.log")"
grep -q "Accepted publickey for $SSH_SERVER_USER from ::1" "$work/server/sshd.log" ||
    fail "no login from ::1 in the server's log: $(tail -n 5 "$work/server/sshd.log")"
echo "ok: IPv6 logins"
