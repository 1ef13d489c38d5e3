#!/usr/bin/env bash
# The register window's Linux hardware path on a real kernel PCI device: a Debian kernel
# boots under QEMU's software emulation with an initramfs of busybox, the static vardex-regs
# and guest_init.sh, and vardex-regs maps two emulated BARs through sysfs resource files.
#
# - ivshmem-plain: BAR2 is a host file, which vardex-chipsim (frozen, --rate 0) runs its
#   register page on. The guest's dump and save must equal what the host computes from the
#   file; a load in the guest must reach the host's chip for every register but the three
#   guarded ones (the chip's trace names each write it noticed), and leave those alone.
#   Before that, vardex-regs check must fail on the device with memory decoding switched off,
#   with the hint to enable it, and pass once the guest has enabled it.
# - edu: BAR0 is emulated MMIO. Its identification register (0x000) is read-only and its
#   liveness register (0x004) reads back the inverse of what was written; QEMU's trace of the
#   device's memory region shows that every access was one 32-bit load or store.
#
# Usage: pci_guest_test.sh --regs BIN --chipsim BIN --kernel VMLINUZ
# Set VARDEX_KEEP_QEMU_WORK=1 to keep the work folder (console log, traces) for a look.
set -euo pipefail
trap 'echo "ERROR: line $LINENO of $0 failed" >&2' ERR

here=$(cd "$(dirname "$0")" && pwd)
regs_bin=
chipsim_bin=
kernel=
while [[ $# -gt 0 ]]; do
    case $1 in
        --regs) regs_bin=$2; shift 2 ;;
        --chipsim) chipsim_bin=$2; shift 2 ;;
        --kernel) kernel=$2; shift 2 ;;
        *) echo "usage: $0 --regs BIN --chipsim BIN --kernel VMLINUZ" >&2; exit 2 ;;
    esac
done

# A boot under TCG takes some 15 seconds; a slow, loaded CI machine gets ample room.
boot_timeout=${VARDEX_QEMU_BOOT_TIMEOUT:-150}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
die() {
    echo "ERROR: $*" >&2
    exit 1
}

for tool in qemu-system-x86_64 cpio gzip ldd; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/bootstrap installs it)"
done
busybox=$(command -v busybox || true)
[[ -n $busybox ]] || die "busybox is missing (package busybox-static)"
# The initramfs holds no shared libraries: what runs in it must be static.
for program in "$busybox" "$regs_bin"; do
    if ldd "$program" >/dev/null 2>&1; then
        die "$program is dynamically linked; the guest needs a static program"
    fi
done
[[ -s $kernel ]] || die "no kernel at '$kernel' (the qemu_fetch_kernel test fetches it)"

work=$(mktemp -d "${TMPDIR:-/tmp}/vardex-qemu.XXXXXX")
# The shared memory lives on a memory file system, as an emulator's shared memory does: the
# register window takes a file of more than one page only there (elsewhere such a file is a
# text file or a disk image given by mistake).
shm=$(mktemp -d /dev/shm/vardex-qemu.XXXXXX)
chipsim_pid=
cleanup() {
    rm -rf "$shm"
    if [[ -n $chipsim_pid ]]; then
        kill "$chipsim_pid" 2>/dev/null || true
        wait "$chipsim_pid" 2>/dev/null || true
    fi
    if [[ -n ${VARDEX_KEEP_QEMU_WORK:-} ]]; then
        echo "work folder kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# The chip makes its page. One page is a power of two, as ivshmem wants, so the guest's BAR
# is the chip's page as it is.
page=$shm/ivshmem.bin
"$chipsim_bin" --rate 0 --trace "$page" >"$work/chipsim.log" &
chipsim_pid=$!
for _ in $(seq 100); do
    grep -qx ready "$work/chipsim.log" 2>/dev/null && break
    kill -0 "$chipsim_pid" 2>/dev/null || die "vardex-chipsim ended before it was ready"
    sleep 0.1
done
grep -qx ready "$work/chipsim.log" || die "vardex-chipsim did not get ready"

host_regs() { "$regs_bin" --device "$page" "$@"; }
registers=$(seq 0 60)
guarded="25 44 46"  # SRESET, MASK and S ADR

# What the host sees before the guest runs.
host_regs dump >"$work/host-dump.txt"
host_regs dump --json >"$work/host-dump.json"
host_regs save "$work/host.rgf"
declare -A before
for i in $registers; do
    before[$i]=$(host_regs read "$i")
done

# A register file with a new value for every register, the guarded ones included. Its values
# stay inside each register's width, so the chip keeps them as written where it keeps
# anything. It is made by the tool itself on a scratch page.
scratch=$work/scratch.bin
cp "$page" "$scratch"
for i in $registers; do
    new=$(printf '%x' $((0x${before[$i]} ^ 0x5a)))
    "$regs_bin" --device "$scratch" write --force "$i" "$new"
done
"$regs_bin" --device "$scratch" save "$work/load.rgf"
# What a load of that file prints: a dry run on the host before the boot.
host_regs load --dry-run "$work/load.rgf" >"$work/host-load.txt"

# The initramfs: busybox, vardex-regs, /init and the file to load.
root=$work/root
mkdir -p "$root/bin" "$root/dev" "$root/proc" "$root/sys" "$root/tmp"
cp "$busybox" "$root/bin/busybox"
cp "$regs_bin" "$root/bin/vardex-regs"
cp "$here/guest_init.sh" "$root/init"
cp "$work/load.rgf" "$root/load.rgf"
chmod 0755 "$root/init" "$root/bin/busybox" "$root/bin/vardex-regs"
(cd "$root" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet) | gzip -1 >"$work/initrd.gz"

echo "booting the guest (timeout ${boot_timeout}s)"
started=$SECONDS
qemu_status=0
timeout --kill-after=10 "$boot_timeout" qemu-system-x86_64 \
    -accel tcg -m 256 -smp 1 -nographic -no-reboot -vga none -nic none \
    -kernel "$kernel" -initrd "$work/initrd.gz" \
    -append "console=ttyS0 panic=-1 quiet" \
    -device ivshmem-plain,memdev=hostmem \
    -object memory-backend-file,size=4K,share=on,mem-path="$page",id=hostmem \
    -device edu \
    -trace memory_region_ops_read -trace memory_region_ops_write -D "$work/mmio.log" \
    </dev/null >"$work/console.raw" 2>"$work/qemu.err" || qemu_status=$?
# Console lines without their CRs and the firmware's terminal control sequences.
tr -d '\r' <"$work/console.raw" |
    sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\x1b[A-Za-z]//g' >"$work/console.log"
echo "guest ran for $((SECONDS - started))s, QEMU exit status $qemu_status"
if [[ $qemu_status -ne 0 ]] || ! grep -qx '@@@ done' "$work/console.log"; then
    echo "---- QEMU's messages" >&2
    cat "$work/qemu.err" >&2
    echo "---- the end of the guest's console" >&2
    tail -n 40 "$work/console.log" >&2
    die "the guest did not finish its steps"
fi
grep -a -o '@@@ devices.*' "$work/console.log" || fail "the guest named no PCI devices"

# The output of one guest step; its exit status goes to $work/NAME.status.
section() {
    awk -v name="$1" -v status="$work/$1.status" '
        $0 == "@@@ begin " name { inside = 1; next }
        inside && index($0, "@@@ end " name " ") == 1 {
            print substr($0, length("@@@ end " name " ") + 1) > status
            exit
        }
        inside { print }
    ' "$work/console.log" >"$work/$1.txt"
    [[ -s $work/$1.status ]] || fail "step $1 did not run in the guest"
}
expect_status() {
    local actual
    actual=$(cat "$work/$1.status" 2>/dev/null || echo none)
    [[ $actual == "$2" ]] || fail "step $1 ended with status $actual, not $2"
}
expect_same() {
    if ! diff -u "$2" "$work/$1.txt" >"$work/$1.diff"; then
        fail "step $1 differs from $3:"
        cat "$work/$1.diff" >&2
    fi
}

for name in check-off check-on dump json save same dry-run load loaded edu-id edu-id-write \
    edu-id-again edu-live-write edu-live; do
    section "$name"
done

# check: with memory decoding off it fails and says how to switch it on; once the device is
# enabled every check passes.
shm_address=$(grep -a -o '@@@ devices shm=[^ ]*' "$work/console.log" | sed 's|.*/devices/||; s|/.*||')
expect_status check-off 1
grep -q "^  FAIL  decoding   memory decoding is off" "$work/check-off.txt" ||
    fail "check does not fail on memory decoding switched off: $(cat "$work/check-off.txt")"
grep -qF -- "-> echo 1 | sudo tee /sys/bus/pci/devices/$shm_address/enable" \
    "$work/check-off.txt" || fail "check does not say how to switch decoding on"
expect_status check-on 0
grep -q "^All checks passed" "$work/check-on.txt" ||
    fail "check does not pass on the enabled device: $(cat "$work/check-on.txt")"

# ivshmem: the guest sees the host's page, and its save is the host's.
expect_status dump 0
expect_same dump "$work/host-dump.txt" "the host's dump"
expect_status json 0
expect_same json "$work/host-dump.json" "the host's JSON dump"
expect_status save 0
expect_same save "$work/host.rgf" "the file the host saves"
expect_status same 0
[[ ! -s $work/same.txt ]] || fail "the guest's own save differs from its chip"

# A load prints each register it changes, the dry run too, and both what the host predicted.
expect_status dry-run 0
expect_same dry-run "$work/host-load.txt" "the host's dry run"
# The chip puts its own status registers back when it notices a write, and whether the
# guest's read-back comes before that or after depends on how busy the host is. A read-back
# of the value the register held before is the chip's own answer either way; that the store
# reached the chip is checked below, from the writes the chip noticed.
sed -E 's/^(.* ([0-9a-f]+) -> [0-9a-f]+), reads back \2$/\1/' "$work/load.txt" >"$work/load.kept"
if [[ $(cat "$work/load.status" 2>/dev/null) == 4 ]] && ! grep -q ', reads back ' "$work/load.kept"; then
    echo 0 >"$work/load.status"
    sed -i -E '/^vardex-regs: [0-9]+ registers? reads? back other than written$/d' "$work/load.kept"
fi
mv "$work/load.kept" "$work/load.txt"
expect_status load 0
expect_same load "$work/host-load.txt" "the host's dry run"

# The load reached the host's chip: it noticed one write to each of the 58 registers a bulk
# write covers, with the file's value, and none to the three guarded ones.
expected_writes=$work/expected-writes.txt
for i in $registers; do
    case " $guarded " in *" $i "*) continue ;; esac
    offset=$(awk -v i="$i" '$1 == i { print $2 }' "$work/host-dump.txt")
    printf 'write 0x%03x 0x%08x -> 0x%08x\n' "$offset" "0x${before[$i]}" \
        "$((0x${before[$i]} ^ 0x5a))"
done | sort >"$expected_writes"
{ grep '^write ' "$work/chipsim.log" || true; } | sort >"$work/noticed-writes.txt"
if ! diff -u "$expected_writes" "$work/noticed-writes.txt" >"$work/writes.diff"; then
    fail "the writes the host's chip noticed are not those of the load:"
    cat "$work/writes.diff" >&2
fi
for i in $guarded; do
    after=$(host_regs read "$i")
    [[ $after == "${before[$i]}" ]] ||
        fail "guarded register $i changed in the host's file: ${before[$i]} -> $after"
done
# After the load the guest and the host see the same chip, and it differs from the file
# where the chip's own rules or the guarded registers say so.
expect_status loaded 1
host_regs diff "$work/load.rgf" >"$work/host-loaded.txt" || true
expect_same loaded "$work/host-loaded.txt" "the host's diff after the load"
for i in $guarded; do
    grep -q "^ *$i " "$work/loaded.txt" || fail "guarded register $i was loaded"
done

# edu: identification read-only, liveness inverted.
for name in edu-id edu-id-write edu-id-again edu-live-write edu-live; do
    expect_status "$name" 0
done
id=$(cat "$work/edu-id.txt")
[[ $id == *ed ]] || fail "edu's identification reads '$id', not the device's 0x..ed"
[[ $(cat "$work/edu-id-again.txt") == "$id" ]] ||
    fail "edu's identification changed when written: $id -> $(cat "$work/edu-id-again.txt")"
[[ $(cat "$work/edu-live.txt") == edcba987 ]] ||
    fail "edu's liveness register reads '$(cat "$work/edu-live.txt")', not edcba987"
# Every access the device saw: exactly the five the steps make, each of 4 bytes. The BAR is
# 1 MiB and aligned to its size, so the offset is the address's low 20 bits.
{ grep "name 'edu-mmio'" "$work/mmio.log" || true; } | while read -r -a field; do
    kind=write
    [[ ${field[0]} == *_read ]] && kind=read
    for ((f = 1; f + 1 < ${#field[@]}; f++)); do
        case ${field[f]} in
            addr) addr=${field[f + 1]} ;;
            value) value=${field[f + 1]} ;;
            size) size=${field[f + 1]} ;;
        esac
    done
    printf '%s 0x%03x 0x%08x size %s\n' "$kind" $((addr & 0xfffff)) $((value)) "$size"
done >"$work/edu-accesses.txt"
cat >"$work/edu-expected.txt" <<EOF
read 0x000 0x$(printf '%08x' "0x$id") size 4
write 0x000 0x0badf00d size 4
read 0x000 0x$(printf '%08x' "0x$id") size 4
write 0x004 0x12345678 size 4
read 0x004 0xedcba987 size 4
EOF
if ! diff -u "$work/edu-expected.txt" "$work/edu-accesses.txt" >"$work/edu.diff"; then
    fail "the edu device saw other accesses than five 32-bit ones:"
    cat "$work/edu.diff" >&2
fi

if [[ $failures -ne 0 ]]; then
    VARDEX_KEEP_QEMU_WORK=1
    die "$failures check(s) failed"
fi
echo "PASS: the guest's vardex-regs reached both PCI BARs as the host expects"
