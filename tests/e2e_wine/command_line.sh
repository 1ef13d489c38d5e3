#!/usr/bin/env bash
# The Windows program has no console, so what a console program prints comes in a message
# box: --version and --help with status 0 once answered, a command line that cannot run (here
# --simulate, which the Windows build leaves out) with status 2, and no register dialog.
# Ways: "version", "help", "simulate".
source "$(dirname "$0")/../e2e/e2e_lib.sh"
e2e_begin

way=${E2E_ARGS[0]:-version}
case $way in
    version) args=(--version) want=$'\tvardex-regtool 1.40$' status=0 ;;
    help) args=(--help) want='^• --device PATH: map the register block' status=0 ;;
    simulate) args=(--simulate) want='is not available in the Windows build' status=2 ;;
    *) e2e_fail "unknown way $way" ;;
esac

e2e_start_tool "${args[@]}"
box=$(e2e_find_window vardex-regtool)
text=$(e2e_probe texts vardex-regtool)
grep -q -- "$want" <<<"$text" || e2e_fail "the box says: $(tr '\n' '|' <<<"$text")"
e2e_window_gone "^$E2E_TITLE\$" || e2e_fail "the register dialog is shown beside the box"
e2e_activate "$box"
e2e_key Return
e2e_wait_exit "$E2E_TOOL_PID"
[[ $E2E_STATUS == "$status" ]] || e2e_fail "exit status $E2E_STATUS after $way, expected $status"
e2e_log "ok"
