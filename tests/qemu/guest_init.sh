#!/bin/busybox sh
# /init of the QEMU guest: finds the two PCI devices by vendor and device id, runs
# vardex-regs on their BARs through the sysfs resource files, and powers off. Every step's
# output goes to the console between "@@@ begin NAME" and "@@@ end NAME STATUS", where the
# host picks it up. A failing init ends in a kernel panic, which ends QEMU (-no-reboot).
/bin/busybox mkdir -p /proc /sys /dev /tmp
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1
# Kernel messages would land in the middle of the steps' output.
echo 1 >/proc/sys/kernel/printk

shm=
edu=
for dev in /sys/bus/pci/devices/*; do
    case "$(cat "$dev/vendor"):$(cat "$dev/device")" in
        0x1af4:0x1110) shm=$dev/resource2 ;;  # ivshmem-plain: BAR2 is the host's file
        0x1234:0x11e8) edu=$dev/resource0 ;;  # edu: BAR0 is emulated MMIO
    esac
done
# The firmware's last line has no line end.
echo
echo "@@@ devices shm=$shm edu=$edu"

step() {
    name=$1
    shift
    echo "@@@ begin $name"
    "$@"
    echo "@@@ end $name $?"
}

if [ -n "$shm" ]; then
    regs="vardex-regs --device $shm"
    # check with the device's memory decoding switched off: bit 1 of the COMMAND register
    # (config offset 4) cleared, as a device no driver enabled may be left. Enabling the
    # device through sysfs switches decoding back on, before the other steps.
    dev=${shm%/*}
    command=$(dd if="$dev/config" bs=1 skip=4 count=1 2>/dev/null | od -A n -t u1)
    printf "\\$(printf %03o $((command & ~2)))" |
        dd of="$dev/config" bs=1 seek=4 count=1 conv=notrunc 2>/dev/null
    step check-off $regs check
    echo 1 >"$dev/enable"
    step check-on $regs check
    step dump $regs dump
    step json $regs dump --json
    step save sh -c "$regs save /tmp/guest.rgf && cat /tmp/guest.rgf"
    step same $regs diff /tmp/guest.rgf
    step dry-run $regs load --dry-run /load.rgf
    step load $regs load /load.rgf
    # The host's simulated chip services writes 60 times a second.
    sleep 1
    step loaded $regs diff /load.rgf
fi

if [ -n "$edu" ]; then
    regs="vardex-regs --device $edu"
    step edu-id $regs read 0x000
    step edu-id-write $regs write --force 0x000 0x0badf00d
    step edu-id-again $regs read 0x000
    step edu-live-write $regs write --force 0x004 0x12345678
    step edu-live $regs read 0x004
fi

echo "@@@ done"
poweroff -f
