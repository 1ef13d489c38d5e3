#!/usr/bin/env bash
# Without a register window the tool shows the fatal message, and ends with status 1 once it
# is answered. Ways: "missing" (the device path does not exist) and "short" (a file smaller
# than one register page, which must not be mapped, nor touched).
source "$(dirname "$0")/e2e_lib.sh"
e2e_begin

way=${E2E_ARGS[0]:-missing}
case $way in
    missing)
        device=$E2E_DIR/no-such-device
        ;;
    short)
        device=$E2E_DIR/short-page
        head -c 100 /dev/urandom >"$device"
        cp "$device" "$E2E_DIR/short-page.before"
        ;;
    *)
        e2e_fail "unknown way $way"
        ;;
esac

e2e_start_tool --device "$device"
e2e_expect_fatal_box
if [[ $way == short ]]; then
    cmp -s "$device" "$E2E_DIR/short-page.before" || e2e_fail "the short file was changed"
fi
[[ ! -e $E2E_DIR/no-such-device ]] || e2e_fail "the missing device path was created"
# Standard error gives the reason and the command that finds out more.
grep -qxF "vardex-regtool: to see why and what to do, run: vardex-regs check --device $device" \
    "$E2E_DIR/tool.log" ||
    e2e_fail "standard error does not point to vardex-regs check: $(cat "$E2E_DIR/tool.log")"
e2e_log "ok"
