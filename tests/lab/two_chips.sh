#!/usr/bin/env bash
# Inside the lab (lab.sh): vardex-regs diff --chip compares the live chips of two benches,
# or of this machine and a bench, with the output and status of a file diff.
set -euo pipefail

read -r bench1 bench2 bench3 <<<"$LAB_BENCHES"
work=$LAB_DIR/two-chips
mkdir -p "$work"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# diff --chip B run as "$@" against the file diff of a snapshot of B: the same bytes on
# stdout and the same status, for text and for JSON (but for where the first set came from).
same_as_file_diff() {
    local other=$1 what=$2
    shift 2
    vardex-regs --remote "$other" save "$work/other.rgf"
    local chip_status=0 file_status=0
    "$@" diff --chip "$other" >"$work/chip.out" 2>"$work/chip.err" || chip_status=$?
    "$@" diff "$work/other.rgf" >"$work/file.out" 2>"$work/file.err" || file_status=$?
    [[ $chip_status == "$file_status" ]] ||
        fail "$what: status $chip_status, a file diff's $file_status: $(cat "$work/chip.err")"
    cmp -s "$work/chip.out" "$work/file.out" ||
        fail "$what: '$(cat "$work/chip.out")' against a file diff's '$(cat "$work/file.out")'"
    "$@" --json diff --chip "$other" >"$work/chip.json" || true
    "$@" --json diff "$work/other.rgf" >"$work/file.json" || true
    /usr/bin/python3 - "$work/chip.json" "$work/file.json" "$other" "$what" <<'PY' || failures=$((failures + 1))
import json, sys
chip, file = (json.load(open(p)) for p in sys.argv[1:3])
assert chip.pop("first") == {"kind": "chip", "name": sys.argv[3]}, sys.argv[4]
file.pop("first")
assert chip == file, f"{sys.argv[4]}: {chip} against {file}"
PY
    echo "$chip_status"
}

dev1=$bench1:$LAB_DEVICE_1
dev2=$bench2:$LAB_DEVICE_2
dev3=$bench3:$LAB_DEVICE_3

# Equal chips: nothing printed, status 0.
status=$(same_as_file_diff "$dev2" "two equal benches" vardex-regs --remote "$dev1")
[[ $status == 0 ]] || fail "two equal benches: status $status"
[[ ! -s $work/chip.out ]] || fail "two equal benches printed $(cat "$work/chip.out")"

# Two remote benches that differ, then this machine's chip against a bench.
vardex-regs --remote "$dev2" write BRIGHT 33 >/dev/null
vardex-regs --remote "$dev2" write HUE 0c >/dev/null
status=$(same_as_file_diff "$dev2" "bench 1 against bench 2" vardex-regs --remote "$dev1")
[[ $status == 1 ]] || fail "bench 1 against bench 2: status $status"
grep -q "BRIGHT      33 -> 80" "$work/chip.out" || fail "no BRIGHT line: $(cat "$work/chip.out")"
status=$(same_as_file_diff "$dev2" "this machine against bench 2" \
    vardex-regs --device "$LAB_DEVICE_3")
[[ $status == 1 ]] || fail "this machine against bench 2: status $status"

# A bench that is down: no window (3), with ssh's reason, and nothing on stdout.
status=0
vardex-regs --remote "$dev1" diff --chip "$LAB_DOWN_HOST" >"$work/down.out" 2>"$work/down.err" ||
    status=$?
[[ $status == 3 ]] || fail "a bench that is down: status $status"
grep -q "Connection refused" "$work/down.err" || fail "a bench that is down: $(cat "$work/down.err")"
[[ ! -s $work/down.out ]] || fail "a bench that is down printed $(cat "$work/down.out")"

# A device with a blank and a ; reaches the bench as one word: no command runs there.
status=0
vardex-regs --remote "$dev3" diff --chip "$bench2:/no such;touch $work/injected" \
    >/dev/null 2>"$work/inject.err" || status=$?
[[ $status == 3 ]] || fail "an odd device: status $status: $(cat "$work/inject.err")"
grep -qF "/no such;touch $work/injected: cannot open" "$work/inject.err" ||
    fail "an odd device: $(cat "$work/inject.err")"
[[ ! -e $work/injected ]] || fail "a word of the device ran as a command on the bench"

[[ $failures -eq 0 ]] || exit 1
echo "two chips: OK"
