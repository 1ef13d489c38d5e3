#!/usr/bin/env bash
# The OpenSSH test server does what the remote and lab tests rely on: the fresh key logs in
# and runs a command with its words intact, nothing else logs in or is asked for, a changed
# host key is refused, --path reaches the commands, and stop leaves nothing listening.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/ssh_server.sh
work=$(mktemp -d)
trap '"$fixture" stop "$work/server"; rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$work/bin"
printf '#!/bin/sh\necho from-path\n' >"$work/bin/vardex-smoke-probe"
chmod 755 "$work/bin/vardex-smoke-probe"

set +e
"$fixture" start "$work/server" --path "$work/bin" >"$work/start.out"
status=$?
set -e
[[ $status -eq 0 ]] || exit "$status"
# shellcheck disable=SC1091
source "$work/server/env"
ssh_cmd=$VARDEX_SSH_COMMAND

# Words with blanks and quotes arrive as sent when the caller quotes them for the remote
# shell, as the tools do.
out=$("$ssh_cmd" "$SSH_SERVER_HOST" -- printf '%s,' "'a b'" "'c\"d'")
[[ $out == 'a b,c"d,' ]] || fail "remote words arrived as '$out'"

out=$("$ssh_cmd" "$SSH_SERVER_HOST" -- vardex-smoke-probe)
[[ $out == from-path ]] || fail "--path did not reach the remote PATH: '$out'"

# Another key is refused at once, without a prompt (stdin is closed, BatchMode is on).
ssh-keygen -q -t ed25519 -N '' -f "$work/other_key" </dev/null
# A configuration of its own, as identity files given on top of one add up.
if ssh -F /dev/null -o BatchMode=yes -o IdentitiesOnly=yes -i "$work/other_key" \
    -o UserKnownHostsFile="$work/server/known_hosts" -p "$SSH_SERVER_PORT" \
    -l "$SSH_SERVER_USER" "$SSH_SERVER_HOST" true </dev/null 2>"$work/other.err"; then
    fail "a key that is not the test user's logged in"
fi
grep -q "Permission denied" "$work/other.err" || fail "other key: $(cat "$work/other.err")"

# A known_hosts that holds another host key for this server: the client refuses to talk.
ssh-keygen -q -t ed25519 -N '' -f "$work/fake_host" </dev/null
sed "s|ssh-ed25519 .*|$(cut -d' ' -f1,2 "$work/fake_host.pub")|" "$work/server/known_hosts" \
    >"$work/wrong_known_hosts"
if ssh -F "$work/server/ssh_config" -o UserKnownHostsFile="$work/wrong_known_hosts" \
    "$SSH_SERVER_HOST" true </dev/null 2>"$work/hostkey.err"; then
    fail "a changed host key was accepted"
fi
grep -qi "host key" "$work/hostkey.err" || fail "changed host key: $(cat "$work/hostkey.err")"

# stop ends the server and its sessions: a session still open when stop runs ends with it.
"$ssh_cmd" "$SSH_SERVER_HOST" -- sleep 30 &
session=$!
"$fixture" stop "$work/server"
for ((i = 0; i < 100; i++)); do
    kill -0 "$session" 2>/dev/null || break
    sleep 0.05
done
if kill -0 "$session" 2>/dev/null; then
    kill "$session"
    fail "a session outlived the server"
fi
wait "$session" 2>/dev/null || true
if "$ssh_cmd" "$SSH_SERVER_HOST" true 2>/dev/null; then
    fail "the server still answers after stop"
fi
echo "ssh test server: OK on port $SSH_SERVER_PORT"
