#!/usr/bin/env bash
# vardex-regs --remote end to end: every command on a bench's page gives the same output,
# status and register page as the same command on a local page. TRANSPORT "local" stands in
# for ssh with tests/support/local_ssh.sh; "ssh" starts a throw-away OpenSSH server
# (tests/support/ssh_server.sh) and skips (77) when it cannot.
#   remote_regs.sh VARDEX_REGS TRANSPORT
set -euo pipefail

regs=$1
transport=$2
here=$(cd "$(dirname "$0")" && pwd)
support=$here/../support
work=$(mktemp -d)
cleanup() {
    [[ $transport != ssh ]] || "$support/ssh_server.sh" stop "$work/server" || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

mkdir -p "$work/bin" "$work/bench-bin" "$work/here" "$work/bench" "$work/local"
cp "$regs" "$work/bin/vardex-regs"
# Every journal stays in the test's folder: the tool's, and the bench's, which serve writes
# with the environment of an ssh login (another HOME).
export VARDEX_JOURNAL=$work/tool.jsonl
cat >"$work/bench-bin/vardex-regs" <<EOS
#!/bin/sh
echo \$\$ >"$work/serve.pid"
VARDEX_JOURNAL="$work/bench.jsonl" exec "$work/bin/vardex-regs" "\$@"
EOS
chmod 755 "$work/bench-bin/vardex-regs"
if [[ $transport == ssh ]]; then
    set +e
    "$support/ssh_server.sh" start "$work/server" --path "$work/bench-bin" >/dev/null
    status=$?
    set -e
    [[ $status -eq 0 ]] || exit "$status"
    # shellcheck disable=SC1091
    source "$work/server/env"
    export VARDEX_SSH_COMMAND
    host=$SSH_SERVER_HOST
    program=()  # found on the bench's PATH
else
    export VARDEX_SSH_COMMAND=$support/local_ssh.sh
    host=bench3
    program=(--remote-program "$work/bench-bin/vardex-regs")
fi

# The same pattern on both pages, different in every register.
/usr/bin/python3 - "$work/local/page" "$work/bench/page" <<'PY'
import struct, sys
page = bytearray(4096)
for offset in range(0, 4096, 4):
    page[offset:offset + 4] = struct.pack("<I", (offset * 2654435761) & 0xFFFFFFFF)
for path in sys.argv[1:]:
    open(path, "wb").write(page)
PY
printf '[VardexRegisters]\nReg0X28=0X80\nReg0X2C=0X12\nReg0X104=0X1\nReg0XFFF=0X1\n' >"$work/load.rgf"

# One command both ways, each in a folder of its own so that a file it saves lands there.
same() {
    local name=$1
    shift
    local lstatus=0 rstatus=0
    cp "$work/load.rgf" "$work/here/load.rgf"
    mkdir -p "$work/l" "$work/r"
    cp "$work/load.rgf" "$work/l/" && cp "$work/load.rgf" "$work/r/"
    (cd "$work/l" && "$work/bin/vardex-regs" --journal "$work/local.jsonl" \
        --device "$work/local/page" "$@" \
        >"$work/l.out" 2>"$work/l.err") || lstatus=$?
    (cd "$work/r" && "$work/bin/vardex-regs" --remote "$host:$work/bench/page" "${program[@]}" \
        "$@" >"$work/r.out" 2>"$work/r.err" </dev/null) || rstatus=$?
    [[ $lstatus -eq $rstatus ]] ||
        fail "$name: status $rstatus remotely, $lstatus locally: $(cat "$work/r.err")"
    cmp -s "$work/l.out" "$work/r.out" ||
        fail "$name: the output differs: $(diff "$work/l.out" "$work/r.out" | head -5)"
    cmp -s "$work/l.err" "$work/r.err" ||
        fail "$name: the messages differ: $(diff "$work/l.err" "$work/r.err" | head -5)"
    cmp -s "$work/local/page" "$work/bench/page" || fail "$name: the pages differ afterwards"
    for file in "$work"/l/*.rgf; do
        cmp -s "$file" "$work/r/$(basename "$file")" || fail "$name: $(basename "$file") differs"
    done
    rm -rf "$work/l" "$work/r"
    echo "ok: $name (status $lstatus)"
}

# check on both sides looks at the same page, the bench's: its report names the node it
# examined, and reads without a store. DEVICE "-": none, so the default nodes on both sides.
same_check() {
    local name=$1 device=$2
    shift 2
    local lstatus=0 rstatus=0 local_device=(--device "$device") target=$host:$device
    [[ $device != - ]] || { local_device=() && target=$host; }
    "$work/bin/vardex-regs" "${local_device[@]}" "$@" >"$work/l.out" 2>"$work/l.err" ||
        lstatus=$?
    "$work/bin/vardex-regs" --remote "$target" "${program[@]}" "$@" >"$work/r.out" \
        2>"$work/r.err" </dev/null || rstatus=$?
    [[ $lstatus -eq $rstatus ]] ||
        fail "$name: status $rstatus remotely, $lstatus locally: $(cat "$work/r.err")"
    cmp -s "$work/l.out" "$work/r.out" ||
        fail "$name: the output differs: $(diff "$work/l.out" "$work/r.out" | head -5)"
    cmp -s "$work/l.err" "$work/r.err" ||
        fail "$name: the messages differ: $(diff "$work/l.err" "$work/r.err" | head -5)"
    echo "ok: $name (status $lstatus)"
}

same_check check "$work/bench/page" check
same_check check-json "$work/bench/page" --json check
# A bench whose window does not map: the check says why, as it does there.
same_check check-missing "$work/bench/none" check
same_check check-missing-json "$work/bench/none" --json check
head -c 100 "$work/bench/page" >"$work/bench/short"
same_check check-short "$work/bench/short" check
same_check check-default-nodes - --json check
cmp -s "$work/local/page" "$work/bench/page" || fail "check changed the bench's page"

same dump dump
same dump-json --json dump
same read read BRIGHT
same read-offset read 0x104
same read-unknown read NOPE
same write write BRIGHT 80
same write-guarded write MASK 1
same write-forced write MASK 1 --force
same save save a.rgf
same load load load.rgf
same load-dry-run load --dry-run load.rgf
same load-missing load missing.rgf
same diff-chip diff load.rgf
same diff-files diff load.rgf load.rgf
same save-json --json save b.rgf

# The bench's journal holds the batches the local one holds: the same causes and stores, with
# the same values known before them.
/usr/bin/python3 - "$work/local.jsonl" "$work/bench.jsonl" <<'PY' || fail "the journals differ"
import json, sys
def batches(path):
    return [(e["source"], e["complete"], e["changed"],
             [(s["offset"], s["old"], s["new"]) for s in e["stores"]])
            for e in map(json.loads, open(path))]
here, bench = batches(sys.argv[1]), batches(sys.argv[2])
if not here or here != bench:
    print("here:", here, "\nbench:", bench, file=sys.stderr)
    sys.exit(1)
PY
echo "ok: journal"

# journal and revert over --remote read the bench's journal: the same as those commands on the
# bench itself, with its journal and its page. STATUS, then the command's words.
bench_same() {
    local name=$1
    shift
    local lstatus=0 rstatus=0
    (cd "$work/here" && "$work/bin/vardex-regs" --journal "$work/bench.jsonl" \
        --device "$work/bench/page" "$@" >"$work/l.out" 2>"$work/l.err") || lstatus=$?
    (cd "$work/here" && "$work/bin/vardex-regs" --remote "$host:$work/bench/page" \
        "${program[@]}" "$@" >"$work/r.out" 2>"$work/r.err" </dev/null) || rstatus=$?
    [[ $lstatus -eq $rstatus ]] ||
        fail "$name: status $rstatus remotely, $lstatus locally: $(cat "$work/r.err")"
    cmp -s "$work/l.out" "$work/r.out" ||
        fail "$name: the output differs: $(diff "$work/l.out" "$work/r.out" | head -5)"
    cmp -s "$work/l.err" "$work/r.err" ||
        fail "$name: the messages differ: $(diff "$work/l.err" "$work/r.err" | head -5)"
    echo "ok: $name (status $lstatus)"
}
bench_same journal-remote journal
bench_same journal-remote-json --json journal --last 3
bench_same journal-remote-all journal --all-devices --since 1h
seq_of() { /usr/bin/python3 -c 'import json,sys; print([json.loads(l) for l in open(sys.argv[1])][-1]["seq"])' "$1"; }
# A load reads the chip first, so its entry knows what each register held.
printf '[VardexRegisters]\nReg0X28=0X5A\n' >"$work/here/bright.rgf"
bench_load() {
    (cd "$work/here" && "$work/bin/vardex-regs" --remote "$host:$work/bench/page" \
        "${program[@]}" load bright.rgf </dev/null >/dev/null)
}
bench_load
written=$(seq_of "$work/bench.jsonl")
bench_same revert-dry-run revert --dry-run "$written"
"$work/bin/vardex-regs" --no-journal --device "$work/bench/page" write BRIGHT 11 >/dev/null
bench_same revert-changed revert "$written"
bench_same revert-changed-dry-run revert --force --dry-run "$written"
# The --rgf file is written here, with what the bench held before the entry.
status=0
(cd "$work/here" && "$work/bin/vardex-regs" --remote "$host:$work/bench/page" "${program[@]}" \
    journal --before "$written" --rgf before.rgf </dev/null 2>/dev/null) || status=$?
[[ $status -eq 0 && -s $work/here/before.rgf ]] || fail "--before --rgf gave status $status"
"$work/bin/vardex-regs" --journal "$work/bench.jsonl" --device "$work/bench/page" \
    journal --before "$written" --rgf "$work/before-local.rgf" 2>/dev/null
cmp -s "$work/here/before.rgf" "$work/before-local.rgf" || fail "the --rgf files differ"
echo "ok: journal --before --rgf"
# Reverts that store: serve journals them on the bench, with source revert.
"$work/bin/vardex-regs" --remote "$host:$work/bench/page" "${program[@]}" revert --force \
    "$written" </dev/null >/dev/null 2>&1 || fail "revert --force over --remote failed"
/usr/bin/python3 - "$work/bench.jsonl" "$written" <<'PY' || fail "the revert is not journaled"
import json, sys
last = [json.loads(l) for l in open(sys.argv[1])][-1]
assert last["source"] == "revert" and last["detail"] == sys.argv[2], last
assert last["program"] == "vardex-regs serve", last
PY
bench_load
written=$(seq_of "$work/bench.jsonl")
"$work/bin/vardex-regs" --remote "$host:$work/bench/page" "${program[@]}" revert "$written" \
    </dev/null >/dev/null 2>&1 || fail "revert of an unchanged chip over --remote failed"
[[ $("$work/bin/vardex-regs" --no-journal --device "$work/bench/page" read BRIGHT) != 5A ]] ||
    fail "revert over --remote did not write back"
echo "ok: revert over --remote"

# watch: the first change it sees is the same one.
(cd "$work/here" && timeout -s INT 3 "$work/bin/vardex-regs" --remote "$host:$work/bench/page" \
    "${program[@]}" watch --interval 50 >"$work/watch.out" 2>"$work/watch.err" </dev/null) &
watcher=$!
sleep 1
"$work/bin/vardex-regs" --device "$work/bench/page" write BRIGHT 33 >/dev/null
wait "$watcher" || true
grep -q "BRIGHT.* -> 33" "$work/watch.out" ||
    fail "watch did not show the change: $(cat "$work/watch.out" "$work/watch.err")"
echo "ok: watch"

# watch on a link that breaks ends with the no-window status and the reason, not a hang.
rm -f "$work/serve.pid"
status=0
(cd "$work/here" && exec timeout 20 "$work/bin/vardex-regs" --remote "$host:$work/bench/page" \
    "${program[@]}" watch --interval 50 >/dev/null 2>"$work/watch.err" </dev/null) &
watcher=$!
for ((i = 0; i < 100; i++)); do
    [[ -s $work/serve.pid ]] && break
    sleep 0.1
done
[[ -s $work/serve.pid ]] || fail "serve did not start for watch"
sleep 0.5
kill -KILL "$(cat "$work/serve.pid")"
wait "$watcher" || status=$?
[[ $status -eq 3 ]] || fail "watch on a broken link ended with status $status"
grep -q "The link to $host was lost" "$work/watch.err" ||
    fail "watch on a broken link said: $(cat "$work/watch.err")"
echo "ok: watch on a broken link"

# Devices that try to reach the bench's shell are taken literally, and run nothing.
odd="$work/bench/a page; touch vardex-pwned 'q' \"d\" \$(touch vardex-pwned2)"
cp "$work/bench/page" "$odd"
(cd "$work/here" && "$work/bin/vardex-regs" --remote "$host:$odd" "${program[@]}" \
    write BRIGHT 44 </dev/null) || fail "the device with blanks, ';' and quotes was refused"
[[ $("$work/bin/vardex-regs" --device "$odd" read BRIGHT) == 44 ]] ||
    fail "the write did not reach the oddly named page"
for dir in "$work/here" "$work/bench" "$HOME"; do
    [[ ! -e $dir/vardex-pwned && ! -e $dir/vardex-pwned2 ]] || fail "a device ran a command"
done
echo "ok: device injection"

# Hosts that would be ssh options are refused before ssh starts.
export LOCAL_SSH_ARGS=$work/ssh-args
for target in "-oProxyCommand=touch $work/pwned" "-lroot" "[-oX]" "x@-y"; do
    status=0
    VARDEX_SSH_COMMAND=$support/local_ssh.sh "$work/bin/vardex-regs" --remote "$target" \
        dump >/dev/null 2>"$work/err" </dev/null || status=$?
    [[ $status -eq 2 ]] || fail "--remote '$target' gave status $status"
    [[ ! -e $LOCAL_SSH_ARGS && ! -e $work/pwned ]] || fail "--remote '$target' started ssh"
done
# --remote names the bench's device itself.
for line in "--remote bench3 --device $work/local/page dump" \
    "--remote bench3 --device $work/local/page check"; do
    status=0
    # shellcheck disable=SC2086 # the words of the line
    VARDEX_SSH_COMMAND=$support/local_ssh.sh "$work/bin/vardex-regs" $line >/dev/null \
        2>"$work/err" </dev/null || status=$?
    [[ $status -eq 2 && ! -e $LOCAL_SSH_ARGS ]] || fail "'$line' gave status $status"
done
unset LOCAL_SSH_ARGS
echo "ok: host injection"

# An IPv6 address in brackets reaches ssh without them, before the end of its options.
LOCAL_SSH_ARGS=$work/ssh-args VARDEX_SSH_COMMAND=$support/local_ssh.sh \
    "$work/bin/vardex-regs" --remote "lab@[::1]:$work/bench/page" \
    --remote-program "$work/bench-bin/vardex-regs" read BRIGHT >/dev/null </dev/null
grep -qx -- '::1' "$work/ssh-args" || fail "the IPv6 host was passed as $(cat "$work/ssh-args")"
[[ $(grep -n -x -- '--' "$work/ssh-args" | cut -d: -f1) -eq \
   $(($(grep -n -x -- '::1' "$work/ssh-args" | cut -d: -f1) + 1)) ]] ||
    fail "'--' does not follow the host: $(cat "$work/ssh-args")"
echo "ok: IPv6"

# A bench that cannot be reached: the no-window status and the reason on stderr.
status=0
"$work/bin/vardex-regs" --remote "$host:$work/bench/page" --remote-program /nonexistent/regs \
    dump >/dev/null 2>"$work/err" </dev/null || status=$?
[[ $status -eq 3 ]] || fail "a missing program on the bench gave status $status"
grep -Eq "no register window: $host: .*(not found|No such file).*exit status 127" "$work/err" ||
    fail "the reason was: $(cat "$work/err")"
status=0
"$work/bin/vardex-regs" --remote "$host:$work/bench/none" "${program[@]}" dump >/dev/null \
    2>"$work/err" </dev/null || status=$?
[[ $status -eq 3 ]] || fail "a missing device on the bench gave status $status"
grep -q "no register window: $host: $work/bench/none: " "$work/err" ||
    fail "missing device: $(cat "$work/err")"
if [[ $transport == ssh ]]; then
    status=0
    VARDEX_SSH_COMMAND="ssh -F $work/server/ssh_config -o Port=1" \
        "$work/bin/vardex-regs" --remote "$host" dump >/dev/null 2>"$work/err" </dev/null ||
        status=$?
    [[ $status -eq 3 ]] || fail "a closed port gave status $status"
    grep -q "Connection refused" "$work/err" || fail "closed port: $(cat "$work/err")"
    # A key the bench does not know: ssh would ask for a password, BatchMode makes it fail at
    # once with its own words instead of waiting for an answer nobody is asked for.
    ssh-keygen -q -t ed25519 -N '' -f "$work/other_key" </dev/null
    status=0
    VARDEX_SSH_COMMAND="ssh -F /dev/null -o IdentitiesOnly=yes -i $work/other_key -o UserKnownHostsFile=$work/server/known_hosts -p $SSH_SERVER_PORT -l $SSH_SERVER_USER" \
        timeout 20 "$work/bin/vardex-regs" --remote "$host" dump >/dev/null 2>"$work/err" \
        </dev/null || status=$?
    [[ $status -eq 3 ]] || fail "an unknown key gave status $status: $(cat "$work/err")"
    grep -q "Permission denied" "$work/err" || fail "unknown key: $(cat "$work/err")"
fi
echo "ok: unreachable"
