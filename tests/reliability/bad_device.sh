#!/usr/bin/env bash
# A device path that is no register page: the tool shows the fatal message at once (it neither
# waits on a FIFO nor maps what cannot be a page), ends with status 1 once it is answered, and
# leaves the path as it was. Ways: "directory", "fifo", and "unreadable" (a kernel attribute
# that even root cannot open for writing; skipped, with status 77, where there is none).
source "$(dirname "$0")/../e2e/e2e_lib.sh"

way=${E2E_ARGS[0]:-directory}
if [[ $way == unreadable ]]; then
    device=
    for candidate in /sys/kernel/mm/transparent_hugepage/hpage_pmd_size \
        /sys/devices/system/cpu/cpu0/topology/core_id; do
        if [[ -e $candidate ]] && ! { : <>"$candidate"; } 2>/dev/null; then
            device=$candidate
            break
        fi
    done
    if [[ -z $device ]]; then
        printf '%s: no read-only kernel attribute here; skipped\n' "$(basename "$0")" >&2
        exit 77
    fi
fi

e2e_begin
case $way in
    directory)
        device=$E2E_DIR/device
        mkdir "$device"
        ;;
    fifo)
        device=$E2E_DIR/device
        mkfifo "$device"
        ;;
    unreadable) ;;
    *)
        e2e_fail "unknown way $way"
        ;;
esac

e2e_start_tool --device "$device"
e2e_expect_fatal_box
case $way in
    directory) [[ -d $device && -z $(ls -A "$device") ]] || e2e_fail "the directory was changed" ;;
    fifo) [[ -p $device ]] || e2e_fail "the FIFO was replaced" ;;
esac
e2e_log "ok"
